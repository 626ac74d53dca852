// Why a thread is kept off every list. A user change holds the thread while its request runs
// and, after success, until a list load that began after the change ended has been applied: a
// load already in flight may still list it. An agent change holds it for a grace period, and
// lowers the inbox count once however often it is told meanwhile.
export const agentGraceMs = 8_000;

interface Hide {
  user: { releaseAfterLoad: number | null } | null;
  agent: boolean;
}

export interface Hides {
  hidden(threadId: string): boolean;
  holdForUser(threadId: string): void;
  userChangeEnded(threadId: string, ok: boolean): void;
  // True the first time in a grace period: the count goes down then only. `ended` is called
  // when the grace is over.
  holdForAgent(threadId: string, ended: () => void): boolean;
  // Every list load tells when it starts, and gives the number back once applied.
  loadStarted(): number;
  loadApplied(sequence: number): void;
  // Ends the grace timers.
  dispose(): void;
}

export function createHides(): Hides {
  const hides = new Map<string, Hide>();
  const countedOff = new Set<string>();
  const graceTimers = new Set<ReturnType<typeof setTimeout>>();
  // Raised by every list load as it starts; a user hide compares against it.
  let loadSequence = 0;

  const hideOf = (threadId: string) => {
    const hide = hides.get(threadId) ?? { user: null, agent: false };
    hides.set(threadId, hide);
    return hide;
  };
  const dropHide = (threadId: string, reason: 'user' | 'agent') => {
    const hide = hides.get(threadId);
    if (!hide) return;
    if (reason === 'user') hide.user = null;
    else hide.agent = false;
    if (!hide.user && !hide.agent) hides.delete(threadId);
  };

  return {
    hidden: (threadId) => hides.has(threadId),
    holdForUser: (threadId) => {
      hideOf(threadId).user = { releaseAfterLoad: null };
    },
    userChangeEnded: (threadId, ok) => {
      const user = hides.get(threadId)?.user;
      if (!user) return;
      if (ok) user.releaseAfterLoad = loadSequence;
      else dropHide(threadId, 'user');
    },
    holdForAgent: (threadId, ended) => {
      hideOf(threadId).agent = true;
      const timer = setTimeout(() => {
        graceTimers.delete(timer);
        dropHide(threadId, 'agent');
        countedOff.delete(threadId);
        ended();
      }, agentGraceMs);
      graceTimers.add(timer);
      if (countedOff.has(threadId)) return false;
      countedOff.add(threadId);
      return true;
    },
    loadStarted: () => ++loadSequence,
    // A load that began after a change ended knows Gmail's answer to it: the hide can go.
    loadApplied: (sequence) => {
      for (const [threadId, hide] of [...hides]) {
        const after = hide.user?.releaseAfterLoad;
        if (after !== null && after !== undefined && sequence > after) dropHide(threadId, 'user');
      }
    },
    dispose: () => {
      for (const timer of graceTimers) clearTimeout(timer);
      graceTimers.clear();
    },
  };
}
