// Types of the fake Gmail server for the page's TypeScript tests and benchmarks.
export interface FakeGmail {
  port: number;
  origin: string;
  token: string;
  log: {
    method: string;
    path: string;
    headers: Record<string, string>;
    body: string;
  }[];
  close(): Promise<void>;
}

export function startFakeGmail(options?: {
  port?: number;
  token?: string;
  latencyMs?: number;
  cert?: string;
  key?: string;
}): Promise<FakeGmail>;
