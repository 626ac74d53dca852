// How the model picker names a local model: a readable label from the model's name, and the size
// and family the server reports.
import type { OllamaModelSummary } from '../../shell/commands';

function wordLabel(word: string): string {
  if (/^vl$/i.test(word)) return 'VL';
  if (/^r\d+$/i.test(word)) return word.toUpperCase();
  return word.charAt(0).toUpperCase() + word.slice(1);
}

// qwen2.5-vl:7b reads "Qwen2.5 VL 7B"; the tag "latest" says nothing and is left out.
export function ollamaModelLabel(name: string): string {
  const colon = name.indexOf(':');
  const base = colon === -1 ? name : name.slice(0, colon);
  const tag = colon === -1 ? '' : name.slice(colon + 1);
  const words = base
    .replace(/[-_]+/g, ' ')
    .split(' ')
    .map((word) => (word === '' ? word : wordLabel(word)))
    .join(' ');
  return tag !== '' && tag !== 'latest' ? `${words} ${tag.toUpperCase()}` : words;
}

export function ollamaModelDetail(model: OllamaModelSummary): string {
  return [model.parameterSize, model.family].filter((part) => part).join(' · ');
}
