// Fake cloud storage providers for tests: one HTTP server per provider on a
// free loopback port, each answering the calls our app and service make in the
// shape the real provider answers them (paths, bodies, status codes, error
// bodies), so code tested here talks to the real one unchanged but for the
// base addresses.
//
//   const fakes = await startCloudProviders();
//   fakes.dropbox.authorizeUrl / .tokenUrl / .apiBase / .contentBase
//   fakes.onedrive.authorizeUrl / .tokenUrl / .driveBase
//   fakes.googleDrive.authorizeUrl / .tokenUrl / .apiBase / .uploadBase
//   fakes.dropbox.issueTokens()            -> { accessToken, refreshToken }
//   fakes.dropbox.files() / .readFile(p)   -> what was uploaded
//   fakes.dropbox.expireAccessTokens(), .revokeRefreshTokens(), .setDriveFull(true)
//   await fakes.close();
//
// Plain JavaScript with nothing beyond node, because browser tests (run by
// node) and the service's TypeScript tests both import it.
//
// The service's backups write with the user's token, which the app sends as
// `accessToken` with each storage.backup / storage.backupAll call; what the
// service answers is in service/src/storage/CONTEXT.md.
import { createHash, randomBytes } from 'node:crypto';
import http from 'node:http';

const b64url = (buf) => Buffer.from(buf).toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
const token = (prefix) => `${prefix}.${b64url(randomBytes(24))}`;

/** In-memory drive: folders and files under one root, the same for every provider. */
class Tree {
  constructor(rootId) {
    this.rootId = rootId;
    this.nodes = new Map();
    this.nodes.set(rootId, { id: rootId, name: '', parentId: null, folder: true, created: new Date(), modified: new Date() });
    this.seq = 0;
  }
  newId(prefix) {
    this.seq += 1;
    return `${prefix}${this.seq.toString(36)}${b64url(randomBytes(6))}`;
  }
  children(id) {
    return [...this.nodes.values()].filter((n) => n.parentId === id);
  }
  /** Segments are matched without regard to case, as Dropbox and OneDrive do. */
  child(parentId, name) {
    const lower = name.toLowerCase();
    return this.children(parentId).find((n) => n.name.toLowerCase() === lower);
  }
  lookup(segments) {
    let node = this.nodes.get(this.rootId);
    for (const s of segments) {
      if (!node || !node.folder) return undefined;
      node = this.child(node.id, s);
    }
    return node;
  }
  pathOf(node) {
    const parts = [];
    for (let n = node; n && n.parentId !== null; n = this.nodes.get(n.parentId)) parts.unshift(n.name);
    return '/' + parts.join('/');
  }
  add(parentId, fields, idPrefix) {
    const now = new Date();
    const node = { id: this.newId(idPrefix), parentId, created: now, modified: now, ...fields };
    this.nodes.set(node.id, node);
    return node;
  }
  /** Creates the missing folders of a path and returns the last one. */
  ensureFolders(segments, idPrefix) {
    let node = this.nodes.get(this.rootId);
    for (const s of segments) {
      const next = this.child(node.id, s);
      if (next && !next.folder) return undefined;
      node = next ?? this.add(node.id, { name: s, folder: true }, idPrefix);
    }
    return node;
  }
  remove(id) {
    for (const c of this.children(id)) this.remove(c.id);
    this.nodes.delete(id);
  }
  usedBytes() {
    let n = 0;
    for (const node of this.nodes.values()) if (!node.folder) n += node.content.length;
    return n;
  }
  files() {
    return [...this.nodes.values()]
      .filter((n) => !n.folder)
      .map((n) => ({ id: n.id, path: this.pathOf(n), name: n.name, size: n.content.length, content: n.content, mimeType: n.mimeType, modified: n.modified }))
      .sort((a, b) => a.path.localeCompare(b.path));
  }
  folders() {
    return [...this.nodes.values()].filter((n) => n.folder && n.parentId !== null).map((n) => this.pathOf(n)).sort();
  }
}

const splitPath = (p) => String(p ?? '').split('/').filter((s) => s.length > 0);

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function send(res, status, body, headers = {}) {
  const isBuffer = Buffer.isBuffer(body);
  const text = body === undefined ? '' : isBuffer || typeof body === 'string' ? body : JSON.stringify(body);
  const type = body === undefined ? {} : { 'content-type': isBuffer ? 'application/octet-stream' : typeof body === 'string' ? 'text/plain; charset=utf-8' : 'application/json' };
  res.writeHead(status, { ...type, ...headers });
  res.end(text);
}

/**
 * The OAuth side shared by all three: an authorization endpoint that redirects
 * back at once (or with an error, or holds on an approval page), a token
 * endpoint that checks the PKCE verifier against the S256 challenge, and access
 * tokens that can be expired and refresh tokens that can be revoked on demand.
 */
class OAuthState {
  constructor({ clientId, expiresIn, rotateRefresh, names }) {
    this.clientId = clientId;
    this.expiresIn = expiresIn;
    this.rotateRefresh = rotateRefresh;
    this.names = names;
    this.codes = new Map();
    this.access = new Map();
    this.refresh = new Map();
    this.authorizeMode = 'approve';
    this.authorizeRequests = [];
    this.tokenRequests = [];
  }
  issueTokens() {
    const accessToken = token('at');
    const refreshToken = token('rt');
    this.access.set(accessToken, { expiresAt: Date.now() + this.expiresIn * 1000 });
    this.refresh.set(refreshToken, { valid: true });
    return { accessToken, refreshToken, expiresIn: this.expiresIn };
  }
  /** 'valid' | 'expired' | 'invalid' for the request's bearer token. */
  check(req) {
    const m = /^Bearer (.+)$/.exec(req.headers.authorization ?? '');
    if (!m) return 'invalid';
    const rec = this.access.get(m[1]);
    if (!rec) return 'invalid';
    return rec.expiresAt <= Date.now() ? 'expired' : 'valid';
  }
  handleAuthorize(url, res) {
    const q = Object.fromEntries(url.searchParams);
    this.authorizeRequests.push(q);
    const problem =
      q.client_id !== this.clientId ? 'unknown client_id' :
      q.response_type !== 'code' ? 'response_type must be code' :
      !q.redirect_uri ? 'redirect_uri missing' :
      !q.code_challenge ? 'code_challenge missing' :
      q.code_challenge_method !== 'S256' ? 'code_challenge_method must be S256' : null;
    if (problem) return send(res, 400, `Invalid authorization request: ${problem}`);
    const back = new URL(q.redirect_uri);
    if (this.authorizeMode === 'deny') {
      back.searchParams.set('error', 'access_denied');
      if (q.state !== undefined) back.searchParams.set('state', q.state);
      return send(res, 302, undefined, { location: back.toString() });
    }
    const code = b64url(randomBytes(16));
    this.codes.set(code, { challenge: q.code_challenge, redirectUri: q.redirect_uri, clientId: q.client_id, scope: q.scope, offline: this.names.offline(q), used: false });
    back.searchParams.set('code', code);
    if (q.state !== undefined) back.searchParams.set('state', this.authorizeMode === 'wrong-state' ? 'not-the-state-sent' : q.state);
    if (this.authorizeMode === 'hold') {
      const href = back.toString().replace(/&/g, '&amp;').replace(/"/g, '&quot;');
      return send(res, 200, `<!doctype html><title>Authorize</title><a id="allow" href="${href}">Allow</a>`, { 'content-type': 'text/html; charset=utf-8' });
    }
    return send(res, 302, undefined, { location: back.toString() });
  }
  async handleToken(req, res) {
    const form = Object.fromEntries(new URLSearchParams((await readBody(req)).toString('utf8')));
    this.tokenRequests.push(form);
    const fail = (description) => send(res, 400, { error: 'invalid_grant', error_description: description });
    if (!(req.headers['content-type'] ?? '').startsWith('application/x-www-form-urlencoded')) {
      return send(res, 400, { error: 'invalid_request', error_description: 'body must be form-encoded' });
    }
    if (form.client_id !== this.clientId) return send(res, 400, { error: 'invalid_client', error_description: 'unknown client_id' });
    if (form.grant_type === 'authorization_code') {
      const entry = this.codes.get(form.code ?? '');
      if (!entry || entry.used) return fail(this.names.badCode);
      entry.used = true;
      if (form.redirect_uri !== entry.redirectUri) return fail(this.names.badRedirect);
      const expected = b64url(createHash('sha256').update(form.code_verifier ?? '').digest());
      if (!form.code_verifier || expected !== entry.challenge) return fail(this.names.badVerifier);
      const t = this.issueTokens();
      // As at the real providers, a refresh token comes only when the authorization asked for offline access.
      if (!entry.offline) this.refresh.delete(t.refreshToken);
      return send(res, 200, { access_token: t.accessToken, token_type: this.names.tokenType, expires_in: this.expiresIn, ...(entry.offline ? { refresh_token: t.refreshToken } : {}), scope: entry.scope ?? '' });
    }
    if (form.grant_type === 'refresh_token') {
      const rec = this.refresh.get(form.refresh_token ?? '');
      if (!rec || !rec.valid) return fail(this.names.badRefresh);
      if (this.names.refreshNeedsScope && !form.scope) return send(res, 400, { error: 'invalid_request', error_description: 'scope is required' });
      const accessToken = token('at');
      this.access.set(accessToken, { expiresAt: Date.now() + this.expiresIn * 1000 });
      const body = { access_token: accessToken, token_type: this.names.tokenType, expires_in: this.expiresIn };
      if (this.rotateRefresh) {
        const refreshToken = token('rt');
        this.refresh.set(refreshToken, { valid: true });
        body.refresh_token = refreshToken;
      }
      return send(res, 200, body);
    }
    return send(res, 400, { error: 'unsupported_grant_type', error_description: `grant_type ${form.grant_type}` });
  }
}

/** What every fake provider offers tests besides its own endpoints. */
class FakeProvider {
  constructor(name, oauth, tree) {
    this.name = name;
    this.oauth = oauth;
    this.tree = tree;
    this.requests = [];
    this.driveFull = false;
    this.pageLimit = Infinity;
    this.injections = [];
    this.server = null;
    this.origin = '';
  }
  /** Tokens as a completed connection would hold them, for tests that do not go through the pop-up. */
  issueTokens() { return this.oauth.issueTokens(); }
  /** Every access token issued so far now answers as expired. */
  expireAccessTokens() { for (const rec of this.oauth.access.values()) rec.expiresAt = 0; }
  /** Every refresh token issued so far is refused from now on. */
  revokeRefreshTokens() { for (const rec of this.oauth.refresh.values()) rec.valid = false; }
  /** 'approve' (redirect at once), 'deny' (redirect with error=access_denied), 'hold' (a page with an Allow link), 'wrong-state'. */
  setAuthorizeMode(mode) { this.oauth.authorizeMode = mode; }
  get authorizeRequests() { return this.oauth.authorizeRequests; }
  get tokenRequests() { return this.oauth.tokenRequests; }
  setDriveFull(full = true) { this.driveFull = full; }
  /**
   * The next `times` requests matching `method` (any when left out) and `path` (a prefix of the
   * path, or a RegExp) are answered with `status`, `body` (JSON unless a string) and `headers` instead of
   * being served: the provider's outages, rate limits and odd errors.
   */
  failNext({ method, path, status, body = { error: 'injected' }, headers = {}, times = 1 }) {
    this.injections.push({ kind: 'fail', method, path, status, body, headers, times });
  }
  /**
   * The next `times` matching requests are served (the upload or deletion happens) but the
   * connection is cut before the answer: the write landed and the caller never heard.
   */
  dropNextAnswer({ method, path, times = 1 }) {
    this.injections.push({ kind: 'drop', method, path, times });
  }
  takeInjection(method, pathname) {
    const i = this.injections.findIndex((x) => (!x.method || x.method === method) && (x.path instanceof RegExp ? x.path.test(pathname) : pathname.startsWith(x.path)));
    if (i === -1) return null;
    const hit = this.injections[i];
    hit.times -= 1;
    if (hit.times <= 0) this.injections.splice(i, 1);
    return hit;
  }
  /** Caps every listing page at n entries, so callers must follow the provider's paging. */
  setPageLimit(n) { this.pageLimit = n; }
  files() { return this.tree.files(); }
  folders() { return this.tree.folders(); }
  /** The content uploaded at a slash path (case-insensitive), or undefined. */
  readFile(path) {
    const node = this.tree.lookup(splitPath(path));
    return node && !node.folder ? node.content : undefined;
  }
  seedFolder(path) { return this.tree.ensureFolders(splitPath(path), this.idPrefix); }
  seedFile(path, content) {
    const segs = splitPath(path);
    const parent = this.tree.ensureFolders(segs.slice(0, -1), this.idPrefix);
    const existing = this.tree.child(parent.id, segs.at(-1));
    if (existing) this.tree.remove(existing.id);
    return this.tree.add(parent.id, { name: segs.at(-1), folder: false, content: Buffer.from(content), mimeType: 'application/octet-stream' }, this.idPrefix);
  }
  reset() {
    for (const c of this.tree.children(this.tree.rootId)) this.tree.remove(c.id);
    this.requests.length = 0;
    this.driveFull = false;
    this.pageLimit = Infinity;
    this.injections.length = 0;
    this.oauth.authorizeMode = 'approve';
  }
  async listen() {
    this.server = http.createServer((req, res) => {
      this.dispatch(req, res).catch((err) => {
        if (!res.headersSent) send(res, 500, { error: String(err?.message ?? err) });
        else res.destroy();
      });
    });
    await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.origin = `http://127.0.0.1:${this.server.address().port}`;
  }
  close() {
    return new Promise((resolve) => {
      this.server.closeAllConnections?.();
      this.server.close(() => resolve());
    });
  }
  async dispatch(req, res) {
    // The real token and API endpoints answer browsers' preflights, which the app's page needs.
    res.setHeader('access-control-allow-origin', req.headers.origin ?? '*');
    res.setHeader('access-control-expose-headers', 'www-authenticate');
    if (req.method === 'OPTIONS') {
      return send(res, 204, undefined, {
        'access-control-allow-methods': 'GET, POST, PUT, PATCH, DELETE',
        'access-control-allow-headers': req.headers['access-control-request-headers'] ?? 'authorization, content-type',
        'access-control-max-age': '600',
      });
    }
    const url = new URL(req.url ?? '/', this.origin);
    this.requests.push({ method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams), authorization: req.headers.authorization ?? null });
    if (req.method === 'GET' && url.pathname === this.paths.authorize) return this.oauth.handleAuthorize(url, res);
    if (req.method === 'POST' && url.pathname === this.paths.token) return this.oauth.handleToken(req, res);
    const injected = this.takeInjection(req.method, url.pathname);
    if (injected?.kind === 'fail') {
      await readBody(req);
      return send(res, injected.status, injected.body, injected.headers);
    }
    const auth = this.oauth.check(req);
    if (auth !== 'valid') return this.unauthorized(res, auth);
    if (injected?.kind === 'drop') {
      const silent = { headersSent: false, setHeader() {}, writeHead() { this.headersSent = true; }, end() {} };
      await this.api(req, silent, url);
      req.socket.destroy();
      return undefined;
    }
    return this.api(req, res, url);
  }
}

// ---------------------------------------------------------------- Dropbox
class FakeDropbox extends FakeProvider {
  constructor(clientId) {
    super('dropbox', new OAuthState({
      clientId, expiresIn: 14400, rotateRefresh: false,
      names: { tokenType: 'bearer', offline: (q) => q.token_access_type === 'offline', badCode: 'code doesn\'t exist or has expired', badRedirect: 'redirect_uri mismatch', badVerifier: 'invalid code verifier', badRefresh: 'refresh token is invalid or revoked' },
    }), new Tree('root'));
    this.idPrefix = 'id:';
    this.cursors = new Map();
    this.paths = { authorize: '/oauth2/authorize', token: '/oauth2/token' };
  }
  get authorizeUrl() { return `${this.origin}/oauth2/authorize`; }
  get tokenUrl() { return `${this.origin}/oauth2/token`; }
  get apiBase() { return `${this.origin}/2`; }
  get contentBase() { return `${this.origin}/2`; }
  unauthorized(res, why) {
    const tag = why === 'expired' ? 'expired_access_token' : 'invalid_access_token';
    return send(res, 401, { error_summary: `${tag}/`, error: { '.tag': tag } });
  }
  meta(node) {
    const p = this.tree.pathOf(node);
    const base = { name: node.name, path_lower: p.toLowerCase(), path_display: p, id: node.id };
    if (node.folder) return { '.tag': 'folder', ...base };
    return { '.tag': 'file', ...base, client_modified: node.modified.toISOString().replace(/\.\d+Z$/, 'Z'), server_modified: node.modified.toISOString().replace(/\.\d+Z$/, 'Z'), rev: node.rev, size: node.content.length, is_downloadable: true };
  }
  /** Dropbox's rules: "" is the root, anything else starts with "/" and does not end with one. */
  parsePath(p) {
    if (p === '') return [];
    if (typeof p !== 'string' || !p.startsWith('/') || p.endsWith('/')) return null;
    return splitPath(p);
  }
  listPage(res, { entries, limit }) {
    const cursor = b64url(randomBytes(12));
    const rest = entries.slice(limit);
    if (rest.length) this.cursors.set(cursor, { entries: rest, limit });
    return send(res, 200, { entries: entries.slice(0, limit), cursor, has_more: rest.length > 0 });
  }
  conflict(res, summary, error) { return send(res, 409, { error_summary: summary, error }); }
  badInput(res, text) { return send(res, 400, `Error in call to API function: ${text}`); }
  async api(req, res, url) {
    const raw = await readBody(req);
    const route = url.pathname;
    if (route === '/2/files/upload') return this.upload(req, res, raw);
    if (!(req.headers['content-type'] ?? '').startsWith('application/json')) return this.badInput(res, 'Bad HTTP "Content-Type" header. Expecting "application/json".');
    let body;
    try { body = JSON.parse(raw.toString('utf8') || 'null'); } catch { return this.badInput(res, 'request body: could not decode input as JSON'); }
    if (route === '/2/files/list_folder/continue') {
      const pending = this.cursors.get(body?.cursor);
      if (!pending) return this.conflict(res, 'reset/..', { '.tag': 'reset' });
      this.cursors.delete(body.cursor);
      return this.listPage(res, pending);
    }
    const segs = this.parsePath(body?.path);
    if (segs === null) return this.badInput(res, `request body: path: '${body?.path}' did not match pattern`);
    switch (route) {
      case '/2/files/list_folder': {
        const node = this.tree.lookup(segs);
        if (!node) return this.conflict(res, 'path/not_found/..', { '.tag': 'path', path: { '.tag': 'not_found' } });
        if (!node.folder) return this.conflict(res, 'path/not_folder/..', { '.tag': 'path', path: { '.tag': 'not_folder' } });
        const limit = Math.min(Number.isInteger(body.limit) ? body.limit : Infinity, this.pageLimit);
        return this.listPage(res, { entries: this.tree.children(node.id).map((n) => this.meta(n)), limit });
      }
      case '/2/files/create_folder_v2': {
        if (segs.length === 0) return this.badInput(res, 'request body: path: root cannot be created');
        const existing = this.tree.lookup(segs);
        if (existing) return this.conflict(res, `path/conflict/${existing.folder ? 'folder' : 'file'}/..`, { '.tag': 'path', path: { '.tag': 'conflict', conflict: { '.tag': existing.folder ? 'folder' : 'file' } } });
        const node = this.tree.ensureFolders(segs, this.idPrefix);
        if (!node) return this.conflict(res, 'path/conflict/file/..', { '.tag': 'path', path: { '.tag': 'conflict', conflict: { '.tag': 'file' } } });
        const { ['.tag']: _tag, ...metadata } = this.meta(node);
        return send(res, 200, { metadata });
      }
      case '/2/files/delete_v2': {
        const node = segs.length ? this.tree.lookup(segs) : undefined;
        if (!node) return this.conflict(res, 'path_lookup/not_found/..', { '.tag': 'path_lookup', path_lookup: { '.tag': 'not_found' } });
        const metadata = this.meta(node);
        this.tree.remove(node.id);
        return send(res, 200, { metadata });
      }
      default:
        return send(res, 404, 'Unknown API function');
    }
  }
  async upload(req, res, raw) {
    // The header travels as bytes; Dropbox wants non-ASCII characters escaped in its JSON.
    if (/[^\x20-\x7e]/.test(req.headers['dropbox-api-arg'] ?? '')) return this.badInput(res, 'HTTP header "Dropbox-API-Arg": could not decode input as JSON');
    let arg;
    try { arg = JSON.parse(req.headers['dropbox-api-arg'] ?? ''); } catch { return this.badInput(res, 'HTTP header "Dropbox-API-Arg": could not decode input as JSON'); }
    if ((req.headers['content-type'] ?? '') !== 'application/octet-stream') return this.badInput(res, 'Bad HTTP "Content-Type" header. Expecting "application/octet-stream".');
    const segs = this.parsePath(arg?.path);
    if (!segs || segs.length === 0) return this.badInput(res, `HTTP header "Dropbox-API-Arg": path: '${arg?.path}' did not match pattern`);
    const mode = typeof arg.mode === 'string' ? arg.mode : arg.mode?.['.tag'] ?? 'add';
    const pathError = (reason) => this.conflict(res, `path/${reason}/..`, { '.tag': 'path', reason: { '.tag': reason }, upload_session_id: b64url(randomBytes(8)) });
    if (this.driveFull) return pathError('insufficient_space');
    const parent = this.tree.ensureFolders(segs.slice(0, -1), this.idPrefix);
    if (!parent) return pathError('conflict');
    const existing = this.tree.child(parent.id, segs.at(-1));
    if (existing && (existing.folder || mode !== 'overwrite')) {
      if (existing.folder || !arg.autorename) return this.conflict(res, 'path/conflict/file/..', { '.tag': 'path', reason: { '.tag': 'conflict', conflict: { '.tag': existing.folder ? 'folder' : 'file' } } });
    }
    if (existing && mode === 'overwrite') {
      existing.content = raw;
      existing.modified = new Date();
      existing.rev = b64url(randomBytes(9));
      return send(res, 200, this.meta(existing));
    }
    let name = segs.at(-1);
    for (let i = 1; this.tree.child(parent.id, name); i += 1) name = segs.at(-1).replace(/(\.[^.]*)?$/, (ext) => ` (${i})${ext}`);
    const node = this.tree.add(parent.id, { name, folder: false, content: raw, mimeType: 'application/octet-stream', rev: b64url(randomBytes(9)) }, this.idPrefix);
    const { ['.tag']: _tag, ...meta } = this.meta(node);
    return send(res, 200, meta);
  }
}

// ---------------------------------------------------------------- OneDrive (Microsoft Graph)
class FakeOneDrive extends FakeProvider {
  constructor(clientId) {
    super('onedrive', new OAuthState({
      clientId, expiresIn: 3599, rotateRefresh: true,
      names: {
        tokenType: 'Bearer', refreshNeedsScope: true, offline: (q) => (q.scope ?? '').split(' ').includes('offline_access'),
        badCode: 'AADSTS70008: The provided authorization code or refresh token has expired or was already used.',
        badRedirect: 'AADSTS50148: The redirect_uri does not match the one used in the authorization request.',
        badVerifier: 'AADSTS501481: The Code_Verifier does not match the code_challenge supplied in the authorization request.',
        badRefresh: 'AADSTS700082: The refresh token has expired or been revoked.',
      },
    }), new Tree('ROOT'));
    this.idPrefix = 'OD';
    this.paths = { authorize: '/common/oauth2/v2.0/authorize', token: '/common/oauth2/v2.0/token' };
  }
  get authorizeUrl() { return `${this.origin}/common/oauth2/v2.0/authorize`; }
  get tokenUrl() { return `${this.origin}/common/oauth2/v2.0/token`; }
  get driveBase() { return `${this.origin}/v1.0/me/drive`; }
  unauthorized(res, why) {
    const message = why === 'expired' ? 'Access token has expired or is not yet valid.' : 'IDX14100: JWT is not well formed.';
    return send(res, 401, { error: { code: 'InvalidAuthenticationToken', message } }, { 'www-authenticate': 'Bearer realm=""' });
  }
  graphError(res, status, code, message) { return send(res, status, { error: { code, message } }); }
  item(node) {
    const parent = this.tree.nodes.get(node.parentId);
    const parentPath = parent.parentId === null ? '/drive/root:' : `/drive/root:${this.tree.pathOf(parent)}`;
    const base = {
      id: node.id, name: node.name,
      createdDateTime: node.created.toISOString(), lastModifiedDateTime: node.modified.toISOString(),
      parentReference: { driveId: 'fakedrive', driveType: 'personal', id: parent.id, path: parentPath },
    };
    if (node.folder) return { ...base, folder: { childCount: this.tree.children(node.id).length } };
    return { ...base, size: node.content.length, file: { mimeType: node.mimeType } };
  }
  /** "/root", "/root:/a/b:" or "/root:/a/b" and the rest, with each segment URL-decoded. */
  parseItemPath(rest) {
    if (rest === '/root' || rest.startsWith('/root/')) return { segs: [], tail: rest.slice(5) };
    const m = /^\/root:(\/[^:]*)(:?)(.*)$/.exec(rest);
    if (!m) return null;
    return { segs: m[1].split('/').filter(Boolean).map(decodeURIComponent), tail: m[3] };
  }
  async api(req, res, url) {
    const raw = await readBody(req);
    const prefix = '/v1.0/me/drive';
    if (!url.pathname.startsWith(prefix)) return this.graphError(res, 400, 'BadRequest', `Resource not found for the segment '${url.pathname.split('/')[2] ?? ''}'.`);
    const rest = url.pathname.slice(prefix.length);
    const byId = /^\/items\/([^/]+)$/.exec(rest);
    if (byId) {
      const node = this.tree.nodes.get(decodeURIComponent(byId[1]));
      if (!node || node.parentId === null) return this.graphError(res, 404, 'itemNotFound', 'Item not found');
      if (req.method === 'DELETE') { this.tree.remove(node.id); return send(res, 204); }
      if (req.method === 'GET') return send(res, 200, this.item(node));
      return this.graphError(res, 405, 'invalidRequest', 'Method not allowed');
    }
    const parsed = this.parseItemPath(rest);
    if (!parsed) return this.graphError(res, 400, 'invalidRequest', 'Invalid request');
    const { segs, tail } = parsed;
    if (tail === '/children' && req.method === 'GET') {
      const node = this.tree.lookup(segs);
      if (!node) return this.graphError(res, 404, 'itemNotFound', 'The resource could not be found.');
      const select = url.searchParams.get('$select')?.split(',');
      const all = this.tree.children(node.id).map((n) => {
        const full = this.item(n);
        return select ? Object.fromEntries(Object.entries(full).filter(([k]) => select.includes(k) || k === 'id')) : full;
      });
      const top = Math.min(Number(url.searchParams.get('$top') ?? 200), this.pageLimit);
      const skip = Number(url.searchParams.get('$skiptoken') ?? 0);
      const body = { '@odata.context': 'fake', value: all.slice(skip, skip + top) };
      if (skip + top < all.length) {
        const next = new URL(url);
        next.searchParams.set('$skiptoken', String(skip + top));
        body['@odata.nextLink'] = next.toString();
      }
      return send(res, 200, body);
    }
    if (tail === '/children' && req.method === 'POST') {
      const parent = this.tree.lookup(segs);
      if (!parent || !parent.folder) return this.graphError(res, 404, 'itemNotFound', 'The resource could not be found.');
      let body;
      try { body = JSON.parse(raw.toString('utf8')); } catch { return this.graphError(res, 400, 'invalidRequest', 'Invalid request body'); }
      if (typeof body?.name !== 'string' || !body.name || !body.folder) return this.graphError(res, 400, 'invalidRequest', 'Invalid request');
      const behaviour = body['@microsoft.graph.conflictBehavior'] ?? 'fail';
      let name = body.name;
      const existing = this.tree.child(parent.id, name);
      if (existing) {
        if (behaviour === 'fail') return this.graphError(res, 409, 'nameAlreadyExists', 'The specified item name already exists.');
        if (behaviour === 'replace') this.tree.remove(existing.id);
        else for (let i = 1; this.tree.child(parent.id, name); i += 1) name = `${body.name} ${i}`;
      }
      const node = this.tree.add(parent.id, { name, folder: true }, this.idPrefix);
      return send(res, 201, this.item(node));
    }
    if (tail === '/content' && req.method === 'PUT') {
      if (segs.length === 0) return this.graphError(res, 400, 'invalidRequest', 'Cannot upload to the root');
      const existing = this.tree.lookup(segs);
      const grows = raw.length - (existing && !existing.folder ? existing.content.length : 0);
      if (this.driveFull && grows > 0) return this.graphError(res, 507, 'quotaLimitReached', 'Insufficient Space Available');
      const behaviour = url.searchParams.get('@microsoft.graph.conflictBehavior') ?? 'replace';
      if (existing?.folder) return this.graphError(res, 409, 'nameAlreadyExists', 'The specified item name already exists.');
      if (existing && behaviour === 'fail') return this.graphError(res, 409, 'nameAlreadyExists', 'The specified item name already exists.');
      if (existing) {
        existing.content = raw;
        existing.modified = new Date();
        existing.mimeType = req.headers['content-type'] ?? 'application/octet-stream';
        return send(res, 200, this.item(existing));
      }
      const parent = this.tree.ensureFolders(segs.slice(0, -1), this.idPrefix);
      if (!parent) return this.graphError(res, 409, 'nameAlreadyExists', 'The specified item name already exists.');
      const node = this.tree.add(parent.id, { name: segs.at(-1), folder: false, content: raw, mimeType: req.headers['content-type'] ?? 'application/octet-stream' }, this.idPrefix);
      return send(res, 201, this.item(node));
    }
    if (tail === '' && segs.length > 0) {
      const node = this.tree.lookup(segs);
      if (!node) return this.graphError(res, 404, 'itemNotFound', 'The resource could not be found.');
      if (req.method === 'DELETE') { this.tree.remove(node.id); return send(res, 204); }
      if (req.method === 'GET') return send(res, 200, this.item(node));
    }
    return this.graphError(res, 400, 'invalidRequest', 'Invalid request');
  }
}

// ---------------------------------------------------------------- Google Drive
const FOLDER_MIME = 'application/vnd.google-apps.folder';

/** The subset of Drive's query language our callers use: clauses joined by "and". */
function parseDriveQuery(q) {
  const lit = String.raw`'((?:[^'\\]|\\.)*)'`;
  const unescape = (s) => s.replace(/\\(.)/g, '$1');
  const forms = [
    [new RegExp(`^name\\s*=\\s*${lit}`), (m) => (n) => n.name === unescape(m[1])],
    [new RegExp(`^name\\s+contains\\s+${lit}`), (m) => (n) => n.name.includes(unescape(m[1]))],
    [new RegExp(`^${lit}\\s+in\\s+parents`), (m) => (n, tree) => n.parentId === (unescape(m[1]) === 'root' ? tree.rootId : unescape(m[1]))],
    [new RegExp(`^mimeType\\s*=\\s*${lit}`), (m) => (n) => (n.folder ? FOLDER_MIME : n.mimeType) === unescape(m[1])],
    [new RegExp(`^mimeType\\s*!=\\s*${lit}`), (m) => (n) => (n.folder ? FOLDER_MIME : n.mimeType) !== unescape(m[1])],
    [/^trashed\s*=\s*(true|false)/, (m) => (n) => Boolean(n.trashed) === (m[1] === 'true')],
  ];
  const tests = [];
  let rest = q.trim();
  while (rest.length) {
    const form = forms.find(([re]) => re.test(rest));
    if (!form) return null;
    const m = form[0].exec(rest);
    tests.push(form[1](m));
    rest = rest.slice(m[0].length).trim();
    if (rest.length) {
      const and = /^and\s+/.exec(rest);
      if (!and) return null;
      rest = rest.slice(and[0].length);
    }
  }
  return (n, tree) => tests.every((t) => t(n, tree));
}

class FakeGoogleDrive extends FakeProvider {
  constructor(clientId) {
    super('google-drive', new OAuthState({
      clientId, expiresIn: 3599, rotateRefresh: false,
      names: { tokenType: 'Bearer', offline: (q) => q.access_type === 'offline', badCode: 'Malformed auth code.', badRedirect: 'Bad Request', badVerifier: 'Invalid code verifier.', badRefresh: 'Token has been expired or revoked.' },
    }), new Tree('root'));
    this.idPrefix = '1g';
    this.paths = { authorize: '/o/oauth2/v2/auth', token: '/token' };
  }
  get authorizeUrl() { return `${this.origin}/o/oauth2/v2/auth`; }
  get tokenUrl() { return `${this.origin}/token`; }
  get apiBase() { return `${this.origin}/drive/v3`; }
  get uploadBase() { return `${this.origin}/upload/drive/v3`; }
  googleError(res, status, reason, message, extra = {}) {
    return send(res, status, { error: { code: status, message, errors: [{ message, domain: extra.domain ?? 'global', reason, ...(extra.location ?? {}) }], ...(extra.status ? { status: extra.status } : {}) } });
  }
  unauthorized(res) {
    return this.googleError(res, 401, 'authError', 'Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie or other valid authentication credential.', { status: 'UNAUTHENTICATED', location: { location: 'Authorization', locationType: 'header' } });
  }
  resource(node) {
    return {
      kind: 'drive#file', id: node.id, name: node.name, mimeType: node.folder ? FOLDER_MIME : node.mimeType,
      parents: [node.parentId], createdTime: node.created.toISOString(), modifiedTime: node.modified.toISOString(),
      ...(node.folder ? {} : { size: String(node.content.length) }), trashed: Boolean(node.trashed),
    };
  }
  /** Drive answers only the fields asked for: "files(id,name)" for lists, "id,name" for one. */
  pick(obj, fields) {
    if (!fields) return { kind: obj.kind, id: obj.id, name: obj.name, mimeType: obj.mimeType };
    const names = fields.split(',').map((s) => s.trim());
    return Object.fromEntries(Object.entries(obj).filter(([k]) => names.includes(k)));
  }
  async api(req, res, url) {
    const raw = await readBody(req);
    const p = url.pathname;
    if (p === '/drive/v3/files' && req.method === 'GET') {
      const q = url.searchParams.get('q') ?? 'trashed = false';
      const test = parseDriveQuery(q);
      if (!test) return this.googleError(res, 400, 'invalid', 'Invalid Value', { location: { location: 'q', locationType: 'parameter' } });
      const pageSize = Math.min(Number(url.searchParams.get('pageSize') ?? 100), 1000, this.pageLimit);
      const start = Number(url.searchParams.get('pageToken') ?? 0);
      const orderBy = url.searchParams.get('orderBy');
      let found = [...this.tree.nodes.values()].filter((n) => n.parentId !== null && test(n, this.tree));
      if (orderBy) {
        const [key, dir] = orderBy.split(' ');
        const value = (n) => (key === 'name' ? n.name : key === 'modifiedTime' ? n.modified.getTime() : n.created.getTime());
        found.sort((a, b) => (value(a) < value(b) ? -1 : value(a) > value(b) ? 1 : 0) * (dir === 'desc' ? -1 : 1));
      }
      const page = found.slice(start, start + pageSize);
      const fields = url.searchParams.get('fields');
      const inner = fields ? /files\(([^)]*)\)/.exec(fields)?.[1] : undefined;
      const body = { kind: 'drive#fileList', files: page.map((n) => this.pick(this.resource(n), inner)) };
      if (start + pageSize < found.length) body.nextPageToken = String(start + pageSize);
      return send(res, 200, body);
    }
    if (p === '/drive/v3/files' && req.method === 'POST') {
      let body;
      try { body = JSON.parse(raw.toString('utf8')); } catch { return this.googleError(res, 400, 'parseError', 'Parse Error'); }
      return this.create(res, body, undefined, url);
    }
    const one = /^\/drive\/v3\/files\/([^/]+)$/.exec(p);
    if (one) {
      const node = this.tree.nodes.get(decodeURIComponent(one[1]));
      if (!node || node.parentId === null) return this.googleError(res, 404, 'notFound', `File not found: ${one[1]}.`, { location: { location: 'fileId', locationType: 'parameter' } });
      if (req.method === 'DELETE') { this.tree.remove(node.id); return send(res, 204); }
      if (req.method === 'GET') {
        if (url.searchParams.get('alt') === 'media') return send(res, 200, node.content ?? Buffer.alloc(0));
        return send(res, 200, this.pick(this.resource(node), url.searchParams.get('fields')));
      }
    }
    if (p === '/upload/drive/v3/files' && req.method === 'POST') {
      const type = url.searchParams.get('uploadType');
      if (type === 'media') return this.create(res, { name: 'Untitled' }, raw, url, req.headers['content-type']);
      if (type === 'multipart') {
        const parts = parseMultipartRelated(req.headers['content-type'] ?? '', raw);
        if (!parts || parts.length !== 2) return this.googleError(res, 400, 'badContent', 'Bad multipart request');
        let meta;
        try { meta = JSON.parse(parts[0].body.toString('utf8')); } catch { return this.googleError(res, 400, 'parseError', 'Parse Error'); }
        return this.create(res, meta, parts[1].body, url, parts[1].type);
      }
      return this.googleError(res, 400, 'invalid', `Invalid value for: uploadType`);
    }
    const update = /^\/upload\/drive\/v3\/files\/([^/]+)$/.exec(p);
    if (update && req.method === 'PATCH') {
      const node = this.tree.nodes.get(decodeURIComponent(update[1]));
      if (!node || node.folder) return this.googleError(res, 404, 'notFound', `File not found: ${update[1]}.`);
      if (this.driveFull && raw.length > node.content.length) return this.quotaExceeded(res);
      node.content = raw;
      node.modified = new Date();
      return send(res, 200, this.pick(this.resource(node), url.searchParams.get('fields')));
    }
    return this.googleError(res, 404, 'notFound', 'Not Found');
  }
  quotaExceeded(res) {
    return this.googleError(res, 403, 'storageQuotaExceeded', 'The user\'s Drive storage quota has been exceeded.', { domain: 'usageLimits' });
  }
  create(res, meta, content, url, contentType) {
    const parentId = meta.parents?.[0] === undefined || meta.parents[0] === 'root' ? this.tree.rootId : meta.parents[0];
    const parent = this.tree.nodes.get(parentId);
    if (!parent || !parent.folder) return this.googleError(res, 404, 'notFound', `File not found: ${meta.parents?.[0]}.`, { location: { location: 'fileId', locationType: 'parameter' } });
    const isFolder = meta.mimeType === FOLDER_MIME;
    if (!isFolder && this.driveFull && (content?.length ?? 0) > 0) return this.quotaExceeded(res);
    // Drive allows several items of one name in a folder; so does the fake.
    const node = this.tree.add(parent.id, isFolder
      ? { name: String(meta.name ?? 'Untitled'), folder: true }
      : { name: String(meta.name ?? 'Untitled'), folder: false, content: content ?? Buffer.alloc(0), mimeType: meta.mimeType ?? contentType ?? 'application/octet-stream' }, this.idPrefix);
    return send(res, 200, this.pick(this.resource(node), url.searchParams.get('fields')));
  }
}

function parseMultipartRelated(contentType, raw) {
  const m = /^multipart\/related;\s*boundary="?([^";]+)"?/i.exec(contentType);
  if (!m) return null;
  const delimiter = Buffer.from(`--${m[1]}`);
  const parts = [];
  let at = raw.indexOf(delimiter);
  while (at !== -1) {
    const start = at + delimiter.length;
    if (raw.slice(start, start + 2).toString() === '--') break;
    const next = raw.indexOf(delimiter, start);
    if (next === -1) return null;
    const chunk = raw.slice(start, next);
    const headerEnd = chunk.indexOf('\r\n\r\n');
    if (headerEnd === -1) return null;
    const headers = chunk.slice(0, headerEnd).toString('utf8');
    let body = chunk.slice(headerEnd + 4);
    if (body.slice(-2).toString() === '\r\n') body = body.slice(0, -2);
    parts.push({ type: /content-type:\s*([^\r\n]+)/i.exec(headers)?.[1]?.trim(), body });
    at = next;
  }
  return parts;
}

/**
 * Starts the three fakes. `clientIds` picks the client id each one accepts at
 * its authorization and token endpoints (defaults below).
 */
export async function startCloudProviders({ clientIds = {} } = {}) {
  const dropbox = new FakeDropbox(clientIds.dropbox ?? 'test-dropbox-client');
  const onedrive = new FakeOneDrive(clientIds.onedrive ?? 'test-onedrive-client');
  const googleDrive = new FakeGoogleDrive(clientIds['google-drive'] ?? 'test-google-client');
  await Promise.all([dropbox.listen(), onedrive.listen(), googleDrive.listen()]);
  return {
    dropbox,
    onedrive,
    googleDrive,
    /** By the provider ids the app and the service use. */
    byId: { dropbox, onedrive, 'google-drive': googleDrive },
    close: () => Promise.all([dropbox.close(), onedrive.close(), googleDrive.close()]).then(() => undefined),
  };
}
