// The look of the written mail inside the editor, scoped to its editable element so that the
// page's own styles and the reader's mail styles are not touched.
const scope = '.rich-text-editor-root .ProseMirror';

export const editorStyles = `
${scope} { color: var(--text); font-size: 13px; line-height: 1.6;
  font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", system-ui, sans-serif; }
${scope}:focus { outline: none; }
${scope} p { margin: 0 0 0.5em 0; }
${scope} p:last-child { margin-bottom: 0; }
${scope} h1, ${scope} h2, ${scope} h3 { font-weight: 600; margin: 0.8em 0 0.4em; line-height: 1.3; }
${scope} h1 { font-size: 1.5em; }
${scope} h2 { font-size: 1.25em; }
${scope} h3 { font-size: 1.1em; }
${scope} h1:first-child, ${scope} h2:first-child, ${scope} h3:first-child { margin-top: 0; }
${scope} code { background: var(--bg-subtle); border-radius: 3px; padding: 0.15em 0.35em;
  font-family: "SF Mono", "Fira Code", "Fira Mono", Menlo, monospace; font-size: 0.9em; }
${scope} pre { background: var(--bg-subtle); border-radius: 6px; padding: 12px 16px; margin: 0.5em 0;
  overflow-x: auto; }
${scope} pre code { background: none; padding: 0; border-radius: 0; font-size: 12px; line-height: 1.5;
  color: var(--text); }
${scope} blockquote { border-left: 3px solid var(--border); padding-left: 12px; margin: 0.5em 0;
  color: var(--text-secondary); }
${scope} a { color: var(--accent); text-decoration: underline; cursor: pointer; }
${scope} ul, ${scope} ol { padding-left: 24px; margin: 0.5em 0; }
${scope} li { margin: 0.15em 0; }
${scope} li p { margin: 0; }
${scope} hr { border: none; border-top: 1px solid var(--border); margin: 1em 0; }
${scope} u { text-decoration: underline; }
${scope} s { text-decoration: line-through; color: var(--text-muted); }
${scope} p.is-editor-empty:first-child::before, ${scope} .is-empty::before {
  content: attr(data-placeholder); float: left; color: var(--text-muted); pointer-events: none;
  height: 0; }
${scope} ::selection { background: var(--accent); color: white; }
`;
