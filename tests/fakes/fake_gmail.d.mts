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
    // When the request arrived, ms since the epoch.
    at: number;
  }[];
  close(): Promise<void>;
}

export function startFakeGmail(options?: {
  port?: number;
  token?: string;
  latencyMs?: number;
  cert?: string;
  key?: string;
  // A fake Google whose user info names the mailbox of a bearer this fake does not know.
  google?: string;
}): Promise<FakeGmail>;
