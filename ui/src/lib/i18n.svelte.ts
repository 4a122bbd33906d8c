// Translation: the front end speaks German in its source; the English, French
// and Italian texts come from the core's own catalogues (the same files).
import en from '../catalogues/en.json';
import fr from '../catalogues/fr.json';
import it from '../catalogues/it.json';

export type Locale = 'de' | 'en' | 'fr' | 'it';

const catalogues: Record<Exclude<Locale, 'de'>, Record<string, string>> = { en, fr, it };

/** The names of the languages in the settings' language menu. */
export const languageNames: Record<Exclude<Locale, never>, string> = {
  en: 'English',
  de: 'Deutsch',
  fr: 'Français',
  it: 'Italiano',
};

// Reactive, so that every text shown through `translate` follows a switch.
const current = $state({ locale: 'en' as Locale });

export function locale(): Locale {
  return current.locale;
}

/** Sets the locale of the page and the document's language. Unknown codes count as English. */
export function setLocale(code: string | undefined | null): void {
  const next: Locale = code === 'de' || code === 'fr' || code === 'it' ? code : 'en';
  current.locale = next;
  if (typeof document !== 'undefined') document.documentElement.lang = next;
}

/** The text in the current locale; the front end calls it only with catalogue keys. */
export function translate(text: string): string {
  const code = current.locale;
  if (code === 'de') return text;
  const table = catalogues[code];
  return Object.hasOwn(table, text) ? table[text] : text;
}

const autostartHead = 'Autostart konnte nicht aktiviert werden.';

/**
 * Texts that may come from the core: a catalogue key is translated; the
 * autostart failure keeps its cause (everything after the head) as written.
 */
export function translateMessage(text: string): string {
  if (current.locale === 'de') return text;
  const table = catalogues[current.locale];
  if (Object.hasOwn(table, text)) return table[text];
  if (text.startsWith(autostartHead + ' ')) return translate(autostartHead) + text.slice(autostartHead.length);
  return text;
}
