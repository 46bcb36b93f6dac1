// A new user registers on the service's page, signs in from the app, and the
// remember-me choice decides whether the session outlives the window.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startStack } from './harness.mjs';

let stack;
before(async () => {
  stack = await startStack();
});
after(async () => {
  await stack?.stop();
});

const email = `browser${Date.now()}@example.test`;
const password = 'a long enough password';

async function signIn(page, { remember }) {
  await page.getByTestId('account.sign-in.email').fill(email);
  await page.getByTestId('account.sign-in.password').fill(password);
  const box = page.getByTestId('account.sign-in.remember');
  if ((await box.isChecked()) !== remember) await box.click();
  await page.getByTestId('account.sign-in.submit').click();
  await page.getByTestId('shell.signed-in').waitFor();
}

test('register, sign in, and remember-me across a new window', async () => {
  const context = await stack.browser.newContext();
  const page = await context.newPage();
  await page.goto(stack.origin);
  await page.getByTestId('account.sign-in').waitFor();
  assert.equal(await page.getByTestId('account.sign-in.submit').isDisabled(), true);
  if (process.env.SONGLOFT_SCREENSHOT_DIR) {
    await page.getByTestId('account.sign-in.email').focus();
    await page.screenshot({ path: `${process.env.SONGLOFT_SCREENSHOT_DIR}/sign-in.png` });
  }

  // Registration happens on the service's own page, opened from the screen's link.
  const [registration] = await Promise.all([context.waitForEvent('page'), page.getByText(/^Register at /).click()]);
  await registration.waitForLoadState();
  assert.equal(new URL(registration.url()).pathname, '/auth/register');
  await registration.fill('#email', email);
  await registration.fill('#password', password);
  await registration.getByRole('button', { name: 'Create account' }).click();
  await registration.getByRole('heading', { name: 'Account created' }).waitFor();
  await registration.close();

  // A wrong password shows the service's own message.
  await page.getByTestId('account.sign-in.email').fill(email);
  await page.getByTestId('account.sign-in.password').fill('not the password');
  await page.getByTestId('account.sign-in.submit').click();
  assert.equal(await page.getByTestId('account.sign-in.error').textContent(), 'Incorrect email or password.');

  await signIn(page, { remember: true });
  assert.equal(await page.getByTestId('shell.signed-in.email').textContent(), email);
  // A new account has not verified its address yet; dismissing lasts for this window's session.
  const banner = page.getByTestId('account.verify-banner');
  await banner.waitFor();
  assert.match(await banner.textContent(), /Please verify your email address to secure your account\./);
  await banner.getByRole('button', { name: 'Dismiss' }).click();
  await page.reload();
  await page.getByTestId('shell.signed-in').waitFor();
  await page.waitForLoadState('networkidle');
  assert.equal(await banner.count(), 0);

  // A second window of the same profile opens signed in, and both use the account's database.
  const second = await context.newPage();
  await second.goto(stack.origin);
  await second.getByTestId('shell.signed-in').waitFor();

  // Signing out in one window must not delete the database the other still has open.
  await page.getByTestId('shell.sign-out').click();
  await page.getByTestId('account.sign-in').waitFor();
  const names = await second.evaluate(async () => (await indexedDB.databases()).map((d) => d.name));
  assert.ok(names.some((n) => n.startsWith('songloft-sync:')), `account database kept: ${names.join(', ')}`);
  assert.equal(await second.getByTestId('shell.signed-in').count(), 1);
  await second.close();

  // Without remember-me the session lives in this window only: a reload keeps it,
  // a new window (the application started again) asks to sign in.
  await signIn(page, { remember: false });
  await page.reload();
  await page.getByTestId('shell.signed-in').waitFor();
  const third = await context.newPage();
  await third.goto(stack.origin);
  await third.getByTestId('account.sign-in').waitFor();
  assert.equal(await third.getByTestId('account.sign-in.remember').isChecked(), false);
  await context.close();
});
