// Names for new takes. The template is the user's own text, so every token
// occurrence is replaced and everything else is left exactly as typed.

const two = (n: number) => String(n).padStart(2, '0');

export function localDate(d: Date): string {
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

export function localTime(d: Date): string {
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

export function resolveAutoLabel(format: string, values: { song: string; count: number; now: Date }): string {
  return format
    .replaceAll('{song}', () => values.song)
    .replaceAll('{date}', () => localDate(values.now))
    .replaceAll('{time}', () => localTime(values.now))
    .replaceAll('{count}', () => String(values.count));
}

/** The label when automatic labels are off. */
export function plainLabel(now: Date): string {
  return `Recording ${localTime(now)}`;
}
