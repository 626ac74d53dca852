// The two letters that stand for a person, a sender or a tool where no picture or icon is shown.
// Each caller chooses the text; the words and the letter taken from each follow one of the rules
// below.

// Where a text parts into words.
const wordBreaks = {
  // Single spaces, as the account's own name is written: "Jean-Luc Picard" gives "JP".
  space: ' ',
  // Runs of white space, full stops, at signs and hyphens, so an address gives two letters too.
  nameOrAddress: /[\s.@-]+/,
} as const;

// The character of a word that stands for it.
const initialOf = {
  firstCharacter: (word: string) => word.charAt(0),
  // Skips what is not a letter or digit: "Shop <deals@shop.example>" gives "SD", not "S<".
  firstLetterOrDigit: (word: string) => /[\p{L}\p{N}]/u.exec(word)?.[0] ?? '',
} as const;

export interface InitialsRule {
  wordsAt?: keyof typeof wordBreaks;
  initial?: keyof typeof initialOf;
}

// The initials of the first two words, upper-cased; a word that gives no character is passed over.
export function initialsOf(
  text: string,
  { wordsAt = 'nameOrAddress', initial = 'firstCharacter' }: InitialsRule = {},
): string {
  return text.split(wordBreaks[wordsAt]).map(initialOf[initial]).join('').slice(0, 2).toUpperCase();
}
