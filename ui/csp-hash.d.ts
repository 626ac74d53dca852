// See inlineScriptHash.ts.
declare module '*?csp-hash' {
  const source: string;
  export default source;
}
