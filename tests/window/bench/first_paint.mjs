// Start to first painted page: from asking the driver to start the program to the page having
// painted a frame after its load (two animation frames after "load"), over a few runs. Prints the
// median and each run, and how long the page itself took from its navigation start to that frame.
import { test } from 'node:test';

import { startApp } from '../harness.mjs';

const runs = 3;

test(`start to first painted page over ${runs} runs`, async () => {
  const totals = [];
  const pagePaints = [];
  for (let run = 0; run < runs; run++) {
    const started = performance.now();
    const app = await startApp({ waitForBridge: false });
    try {
      const paint = await app.executeAsync(`
        const done = arguments[arguments.length - 1];
        const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now())));
        if (document.readyState === 'complete') painted();
        else window.addEventListener('load', painted, { once: true });`);
      totals.push(performance.now() - started);
      pagePaints.push(paint);
    } finally {
      await app.quit();
    }
  }
  const sorted = [...totals].sort((a, b) => a - b);
  console.log(
    `start to first painted page: median ${sorted[Math.floor(runs / 2)].toFixed(0)} ms ` +
      `(runs: ${totals.map((t) => t.toFixed(0)).join(', ')} ms; of which in the page, from its ` +
      `navigation start: ${pagePaints.map((p) => p.toFixed(0)).join(', ')} ms)`,
  );
});
