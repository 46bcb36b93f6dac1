// A fake OpenAI-compatible chat-completions server on a free loopback port. It
// speaks the wire format that llama.cpp's server, Ollama and hosted endpoints
// share (POST {base}/chat/completions, bearer key, `choices[0].message.content`,
// errors as `{ error: { message, type, code } }`) and records every request, so
// tests can assert on what the service sent to the model.
//
//   const ai = await startOpenAiFake({ apiKey: 'sk-test', models: ['writer'] });
//   ai.baseUrl                     -> 'http://127.0.0.1:PORT/v1'
//   ai.reply('1. a line\n2. another')           queue one answer (text)
//   ai.reply((body) => 'text')                  queue an answer computed from the request
//   ai.fail(503, 'overloaded')                  queue an error answer
//   ai.stall()                                  queue an answer that never comes
//   ai.waiting()                                stalled requests the caller still holds open
//   ai.hangUp()                                 queue a dropped connection
//   ai.setDefault((body) => 'text')             answer when the queue is empty
//   ai.requests                                 [{ path, headers, body }]
//   ai.reset(); await ai.close();
//
// Plain JavaScript with nothing beyond node: browser tests (run by node) and the
// service's TypeScript tests both import it.
import http from 'node:http';

/** The text parts of a message's content, whether a string or a list of parts. */
export function textOf(content) {
  if (typeof content === 'string') return content;
  if (Array.isArray(content)) return content.filter((p) => p && p.type === 'text').map((p) => p.text).join('\n');
  return '';
}

export async function startOpenAiFake({ apiKey = null, models = null } = {}) {
  const requests = [];
  const queue = [];
  let fallback = () => 'I have nothing to add.';
  const stalled = new Set();

  const sendJson = (res, status, value) => {
    const body = JSON.stringify(value);
    res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) });
    res.end(body);
  };
  const sendError = (res, status, message, type = 'invalid_request_error', code = null) =>
    sendJson(res, status, { error: { message, type, param: null, code } });

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const raw = Buffer.concat(chunks).toString('utf8');
      const url = new URL(req.url ?? '/', 'http://fake');
      let body = null;
      try {
        body = raw ? JSON.parse(raw) : null;
      } catch {
        /* recorded as null; answered below */
      }
      requests.push({ method: req.method, path: url.pathname, headers: { ...req.headers }, body });

      if (apiKey !== null && req.headers.authorization !== `Bearer ${apiKey}`) {
        // Real providers echo part of a wrong key back; the service must not pass that on.
        const given = String(req.headers.authorization ?? '').replace(/^Bearer /, '');
        return sendError(res, 401, `Incorrect API key provided: ${given}. You can find your API key in your account settings.`, 'invalid_request_error', 'invalid_api_key');
      }
      if (req.method === 'GET' && url.pathname === '/v1/models') {
        return sendJson(res, 200, { object: 'list', data: (models ?? ['fake-model']).map((id) => ({ id, object: 'model', owned_by: 'fake' })) });
      }
      if (req.method !== 'POST' || url.pathname !== '/v1/chat/completions') {
        return sendError(res, 404, `Unknown request URL: ${req.method} ${url.pathname}`);
      }
      if (!body || !Array.isArray(body.messages) || body.messages.length === 0) {
        return sendError(res, 400, "'messages' is a required property");
      }
      if (models && !models.includes(body.model)) {
        return sendError(res, 404, `The model \`${body.model}\` does not exist or you do not have access to it.`, 'invalid_request_error', 'model_not_found');
      }
      const next = queue.shift() ?? { kind: 'text', text: fallback };
      if (next.kind === 'error') return sendError(res, next.status, next.message, 'server_error');
      if (next.kind === 'stall') {
        stalled.add(res);
        res.on('close', () => stalled.delete(res));
        return;
      }
      if (next.kind === 'hangup') {
        req.socket.destroy();
        return;
      }
      if (next.kind === 'raw') {
        res.writeHead(next.status, { 'content-type': next.contentType });
        return res.end(next.body);
      }
      const text = typeof next.text === 'function' ? next.text(body) : next.text;
      sendJson(res, 200, {
        id: `chatcmpl-${requests.length}`,
        object: 'chat.completion',
        created: Math.floor(Date.now() / 1000),
        model: body.model,
        choices: [{ index: 0, message: { role: 'assistant', content: text }, finish_reason: 'stop' }],
        usage: { prompt_tokens: raw.length >> 2, completion_tokens: String(text ?? '').length >> 2, total_tokens: (raw.length + String(text ?? '').length) >> 2 },
      });
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();

  return {
    baseUrl: `http://127.0.0.1:${port}/v1`,
    requests,
    /** Requests to the chat endpoint only. */
    chats: () => requests.filter((r) => r.path === '/v1/chat/completions' && r.body),
    reply(text) {
      queue.push({ kind: 'text', text });
    },
    fail(status, message) {
      queue.push({ kind: 'error', status, message });
    },
    /** An answer that is not the chat-completions shape at all. */
    raw(status, body, contentType = 'application/json') {
      queue.push({ kind: 'raw', status, body, contentType });
    },
    stall() {
      queue.push({ kind: 'stall' });
    },
    /** How many stalled requests the caller still holds open. */
    waiting() {
      return stalled.size;
    },
    hangUp() {
      queue.push({ kind: 'hangup' });
    },
    setDefault(fn) {
      fallback = fn;
    },
    reset() {
      requests.length = 0;
      queue.length = 0;
    },
    async close() {
      for (const res of stalled) res.destroy();
      server.closeAllConnections?.();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
