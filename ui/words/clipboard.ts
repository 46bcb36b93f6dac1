// Copying goes through the asynchronous clipboard; a refusal (no permission, no
// focus) comes back as false so the row can say so instead of failing quietly.
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text.trim());
    return true;
  } catch (e) {
    console.warn('[Words] copy failed', e);
    return false;
  }
}
