import path from 'node:path';
import { test } from 'node:test';
import { scratchFolder, showInbox, signIn, startApp, startMailFakes } from '../harness.mjs';

test('probe', async () => {
  const scratch = await scratchFolder('probe-');
  const fakes = await startMailFakes(scratch);
  const dataHome = path.join(scratch, 'data');
  await fakes.gmail.control('POST', '/_fake/mailbox', { email: 'bench@example.com', threads: 1000 });
  await fakes.signInAs('bench@example.com', 'Bench Mark');
  const first = await startApp({ env: fakes.environment, dataHome });
  await signIn(first, { followConsent: false });
  await showInbox(first);
  await first.quit();
  for (let run = 0; run < 2; run++) {
    const started = Date.now();
    const app = await startApp({ env: fakes.environment, dataHome, waitForBridge: false });
    const got = await app.executeAsync(`const done = arguments[arguments.length - 1];
      const marks = {};
      let pressed = false;
      const check = () => {
        if (!marks.frame && document.querySelector('nav[aria-label=Sidebar]')) marks.frame = performance.now();
        if (!pressed) {
          const inbox = [...document.querySelectorAll('nav[aria-label=Sidebar] .nav-item-main')].find(
            (b) => b.querySelector('.nav-item-label')?.textContent === 'Inbox');
          if (inbox) { inbox.click(); pressed = true; marks.pressed = performance.now(); }
        }
        if (pressed && document.querySelector('.thread-row')) {
          marks.rows = performance.now();
          requestAnimationFrame(() => setTimeout(() => {
            const nav = performance.getEntriesByType('navigation')[0];
            done({ origin: performance.timeOrigin, marks, nav: nav && { domInteractive: nav.domInteractive, dcl: nav.domContentLoadedEventEnd, load: nav.loadEventEnd, responseEnd: nav.responseEnd },
              res: performance.getEntriesByType('resource').map((r) => [r.name.replace(/^.*\\/\\/[^/]+/, '').slice(0, 60), Math.round(r.startTime), Math.round(r.responseEnd)]) , painted: performance.now()});
          }, 0));
        } else requestAnimationFrame(check);
      };
      check();`);
    got.originFromSpawn = got.origin - started;
    console.log(JSON.stringify(got, null, 1));
    await app.quit();
  }
  fakes.stop();
});
