// The bearer token of the current session, held in memory for the request
// headers. It lives apart from the service client so that reading the stored
// session at start-up does not load the client and its query cache.
let current: string | null = null;

export function setToken(token: string | null): void {
  current = token;
}

export function getToken(): string | null {
  return current;
}
