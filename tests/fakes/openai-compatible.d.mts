// Types of the fake chat-completions server, for TypeScript callers.

export interface ChatPart {
  type: string;
  text?: string;
  image_url?: { url: string };
}

export interface ChatMessage {
  role: string;
  content: string | ChatPart[];
}

export interface ChatRequestBody {
  model: string;
  messages: ChatMessage[];
  max_tokens?: number;
  temperature?: number;
  [k: string]: unknown;
}

export interface RecordedAiRequest {
  method: string;
  path: string;
  headers: Record<string, string | string[] | undefined>;
  body: ChatRequestBody | null;
}

export interface OpenAiFake {
  readonly baseUrl: string;
  readonly requests: RecordedAiRequest[];
  chats(): (RecordedAiRequest & { body: ChatRequestBody })[];
  reply(text: string | ((body: ChatRequestBody) => string)): void;
  fail(status: number, message: string): void;
  raw(status: number, body: string, contentType?: string): void;
  stall(): void;
  waiting(): number;
  hangUp(): void;
  setDefault(fn: (body: ChatRequestBody) => string): void;
  reset(): void;
  close(): Promise<void>;
}

export function textOf(content: string | ChatPart[] | undefined): string;
export function startOpenAiFake(opts?: { apiKey?: string | null; models?: string[] | null }): Promise<OpenAiFake>;
