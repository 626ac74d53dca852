// What the window benchmarks share: scripts run in the page that watch its frames, and the floors
// they print beside the page's figures, the same work done by plain DOM calls in the same window.

// Page script: from now on, every animation frame's time is kept in `window.__benchFrames`, so a
// later read gives the longest gap between two painted frames since a mark.
export const watchFrames = `
  if (!window.__benchFrames) {
    window.__benchFrames = [];
    const tick = (at) => { window.__benchFrames.push(at); requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
  }`;

// Page function source: the longest gap in ms between two frames painted from `since` to `until`
// (now if not given), and how many frames that is; the first frame after `until` counts.
export const longestFrameSince = `(since, until = Infinity) => {
    const after = window.__benchFrames.find((at) => at > until);
    const frames = window.__benchFrames.filter((at) => at >= since && (at <= until || at === after));
    let longest = 0;
    for (let i = 1; i < frames.length; i++) longest = Math.max(longest, frames[i] - frames[i - 1]);
    return { longest, frames: frames.length };
  }`;

// Page function source: resolves once the frame painted after `ready()` held is done (an animation
// frame, then a task), with the page's clock then; -1 after `limitMs`.
export const paintedWhen = `(ready, started, limitMs) => new Promise((resolve) => {
    const check = () => {
      if (ready()) requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0));
      else if (performance.now() - started > limitMs) resolve(-1);
      else requestAnimationFrame(check);
    };
    check();
  })`;

// Page function source: the text/html bodies of a Gmail thread resource, decoded.
export const htmlBodiesOf = `(thread) => {
    const decode = (data) => new TextDecoder().decode(
      Uint8Array.from(atob(data.replace(/-/g, '+').replace(/_/g, '/')), (c) => c.charCodeAt(0)));
    const htmlOf = (part) =>
      part.mimeType === 'text/html' && part.body?.data
        ? decode(part.body.data)
        : (part.parts ?? []).map(htmlOf).find((found) => found !== undefined);
    return thread.messages.map((message) => htmlOf(message.payload) ?? '');
  }`;

// Page function source: draws `bodies` by hand in an overlay over the window, each in a sandboxed
// frame under a sender line, every frame sized to its document once it has loaded; resolves when
// all have loaded. The overlay stays until `removeFloor` runs.
export const drawFrames = `(bodies) => new Promise((resolve) => {
    const overlay = document.createElement('div');
    overlay.id = 'bench-floor';
    overlay.style.cssText = 'position:fixed;inset:0;overflow:auto;background:#fff;z-index:99999;padding:16px';
    let left = bodies.length;
    for (const [i, body] of bodies.entries()) {
      const card = document.createElement('article');
      const header = document.createElement('header');
      header.textContent = 'Sender ' + i;
      const frame = document.createElement('iframe');
      frame.setAttribute('sandbox', 'allow-same-origin');
      frame.setAttribute('scrolling', 'no');
      frame.style.cssText = 'display:block;width:850px;border:0';
      frame.onload = () => {
        frame.style.height = frame.contentDocument.documentElement.scrollHeight + 'px';
        if (--left === 0) resolve();
      };
      frame.srcdoc = body;
      card.append(header, frame);
      overlay.append(card);
    }
    document.body.append(overlay);
  })`;

export const removeFloor = "document.getElementById('bench-floor')?.remove();";

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

export const ratio = (page, floor) => `${(page / floor).toFixed(2)} ×`;
