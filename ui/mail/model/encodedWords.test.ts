import { describe, expect, it } from 'vitest';
import { decodeHeaderText } from './encodedWords';

describe('encoded words in header text', () => {
  it.each([
    [
      'Q in Latin-1',
      '=?iso-8859-1?q?Britische_Regierung_gibt_gr=FCnes_Licht?=',
      'Britische Regierung gibt grünes Licht',
    ],
    ['B in UTF-8', '=?UTF-8?B?5pel5pys6Kqe?=', '日本語'],
    ['B without padding', '=?utf-8?b?w6k?=', 'é'],
    ['a word among text', 'Re: =?utf-8?q?Pep=C3=A9?= Le Pew', 'Re: Pepé Le Pew'],
    ['blanks between words dropped', '=?utf-8?q?a?=  \t =?utf-8?q?b?=', 'ab'],
    ['folded words joined', '=?utf-8?q?one_?=\r\n =?utf-8?q?two?=', 'one two'],
    ['text between words kept', '=?utf-8?q?a?= x =?utf-8?q?b?=', 'a x b'],
    ['a character split across two words', '=?utf-8?q?=C3?= =?UTF-8?Q?=A9?=', 'é'],
    ['words of two charsets', '=?iso-8859-1?q?=E9?= =?utf-8?q?=C3=A9?=', 'éé'],
    ['windows-1252 high bytes', '=?windows-1252?q?=80_and_=93q=94?=', '€ and “q”'],
    ['a language after the charset', '=?utf-8*de?q?Gr=C3=BC=C3=9Fe?=', 'Grüße'],
    ['KOI8-R', '=?koi8-r?b?8NLJ18XU?=', 'Привет'],
    ['Shift_JIS', '=?shift_jis?b?k/qWe4zq?=', '日本語'],
    ['UTF-7', '=?utf-7?q?1_+AD4-_0?=', '1 > 0'],
    // A charset nobody knows: UTF-8 when the bytes are valid UTF-8, else windows-1252.
    ['unknown-8bit holding UTF-8', 'Re: =?unknown-8bit?q?Gr=C3=BC=C3=9Fe?=', 'Re: Grüße'],
    ['unknown-8bit holding Latin-1', '=?unknown-8bit?q?Gr=FC=DFe_=80?=', 'Grüße €'],
    ['an unknown charset', '=?x-no-such-charset?q?abc?=', 'abc'],
    // Raw 8-bit characters in a Q word, as mail programs write them: bytes of the word's charset.
    [
      'a raw Latin-1 byte',
      '=?iso-8859-1?Q?Die_Hasen_und_die_Fr\u00f6sche?=',
      'Die Hasen und die Frösche',
    ],
    ['a raw windows-1252 byte', '=?windows-1252?q?\u0093q\u0094_=80?=', '“q” €'],
    ['a character Gmail already read', '=?iso-8859-1?q?Fr\ufffdsche_=E9?=', 'Fr\ufffdsche é'],
    // ISO-2022-JP shifts in and out within each word: the words are read one by one.
    [
      'adjacent ISO-2022-JP words',
      '=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\r\n\t=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=',
      'テストテスト',
    ],
    [
      'an ISO-2022-JP word after a UTF-8 one',
      '=?utf-8?q?=E2=86=92?= =?iso-2022-jp?q?=1B$B%F%9%H=1B(B?=',
      '→テスト',
    ],
  ])('%s', (_name, text, decoded) => expect(decodeHeaderText(text)).toBe(decoded));

  // A malformed word is left as written.
  it.each([
    ['an unknown encoding', '=?utf-8?x?abc?='],
    ['bad base64', '=?utf-8?b?!!!?='],
    ['a broken hex escape', '=?utf-8?q?a=ZZ?='],
    ['a control character inside', '=?utf-8?q?a\u007fb?='],
    ['a blank inside', '=?utf-8?q?a b?='],
    ['an unclosed word', '=?utf-8?q?abc'],
    ['already decoded text', 'Grünes Licht = ok?'],
    ['text that only looks close', 'What =? is ?= this'],
  ])('%s passes unchanged', (_name, text) => expect(decodeHeaderText(text)).toBe(text));

  it('keeps a malformed word and decodes its neighbours', () => {
    expect(decodeHeaderText('=?utf-8?q?ok?= =?utf-8?b?!!!?= =?utf-8?q?fine?=')).toBe(
      'ok =?utf-8?b?!!!?= fine',
    );
  });
});
