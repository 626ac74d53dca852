import { createRoot } from 'react-dom/client';
import { AppRoot } from './frame/AppRoot';
import './styles.css';

// The updater and app chunks import the bridge and the command map from this entry, so each is
// bundled here once.
export * from './shell/bridge';
export * from './shell/commands';

// Loads the two on-demand chunks together; the update flow reuses the loaded modules.
export function loadUpdateModules() {
  return Promise.all([import('./shell/updater'), import('./shell/app')]).then(([updater, app]) => ({
    updater,
    app,
  }));
}

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('The page has no #root element');
// Rendered without React's strict mode: its doubled effects would start every boot request and
// subscription twice.
createRoot(rootElement).render(<AppRoot />);
