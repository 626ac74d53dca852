import { describe, expect, it } from 'vitest';
import { initialsOf, type InitialsRule } from './initials';

describe('initialsOf', () => {
  it.each<[string, InitialsRule, string]>([
    ['Ann  Lee', { wordsAt: 'space' }, 'AL'],
    ['Jean-Luc Picard', { wordsAt: 'space' }, 'JP'],
    ['Jean-Luc Picard', {}, 'JL'],
    ['first.last@x.com', {}, 'FL'],
    [' - Ann', {}, 'A'],
    ['élan vital', {}, 'ÉV'],
    ['Cher', {}, 'C'],
    ['', {}, ''],
    ['Shop <deals@shop.example>', {}, 'S<'],
    ['Shop <deals@shop.example>', { initial: 'firstLetterOrDigit' }, 'SD'],
    ['"!" 42 news', { initial: 'firstLetterOrDigit' }, '4N'],
    ['Ann "Bo" Lee', { wordsAt: 'space', initial: 'firstLetterOrDigit' }, 'AB'],
  ])('%j by %j gives %j', (text, rule, want) => expect(initialsOf(text, rule)).toBe(want));
});
