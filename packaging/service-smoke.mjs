// Proves an installed service works end to end: an account made through its
// web page signs in over RPC and gets rhymes from the word engine (a worker
// thread reading the packaged word data).
// Usage: node service-smoke.mjs [ORIGIN] [EMAIL]
const origin = process.argv[2] ?? "http://127.0.0.1:3000";
const email = process.argv[3] ?? `smoke-${Date.now()}@example.test`;
const password = "a good password";

const created = await fetch(`${origin}/auth/register`, {
  method: "POST",
  headers: { "content-type": "application/x-www-form-urlencoded" },
  body: new URLSearchParams({ email, password }),
});
if (created.status !== 201) throw new Error(`register: ${created.status} ${await created.text()}`);

async function rpc(path, init) {
  const r = await fetch(`${origin}/api/trpc/${path}`, init);
  const body = await r.json();
  if (!r.ok) throw new Error(`${path}: ${r.status} ${JSON.stringify(body)}`);
  return body.result.data.json;
}
const login = await rpc("auth.login", {
  method: "POST",
  headers: { "content-type": "application/json" },
  body: JSON.stringify({ json: { email, password } }),
});
const input = encodeURIComponent(JSON.stringify({ json: { word: "night" } }));
const rhymes = await rpc(`rhyme.getAllSuggestions?input=${input}`, {
  headers: { authorization: `Bearer ${login.token}` },
});
if (!rhymes.perfect.some((w) => (w.word ?? w) === "light")) throw new Error(`no "light" among ${JSON.stringify(rhymes.perfect).slice(0, 200)}`);
console.log(`[smoke] signed in as ${login.user.email}; "night" rhymes with ${rhymes.perfect.slice(0, 5).map((w) => w.word ?? w).join(", ")}`);
