// Dates in the current locale: "time" (hh:mm), "short" (dd.mm), "date" (dd.mm.yyyy).
import { locale, translate } from './i18n.svelte';

export type DateKind = 'time' | 'short' | 'date';

const options: Record<DateKind, Intl.DateTimeFormatOptions> = {
  // 24-hour clock in every language, so that both digits of the hour show.
  time: { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' },
  short: { day: '2-digit', month: '2-digit' },
  date: { day: '2-digit', month: '2-digit', year: 'numeric' },
};

const formatters = new Map<string, Intl.DateTimeFormat>();

export function formatDateTime(timestamp: number, kind: DateKind): string {
  const code = locale();
  const key = `${code}:${kind}`;
  let formatter = formatters.get(key);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(code, options[kind]);
    formatters.set(key, formatter);
  }
  return formatter.format(new Date(timestamp));
}

export function formatDate(timestamp: number): string {
  return formatDateTime(timestamp, 'date');
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** "Heute", "Gestern" (translated), else the short date. */
export function relativeDay(timestamp: number, now = Date.now()): string {
  const day = new Date(timestamp);
  const today = new Date(now);
  if (sameDay(day, today)) return translate('Heute');
  // Calendar arithmetic, so that a day of 23 or 25 hours counts as one day.
  const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
  if (sameDay(day, yesterday)) return translate('Gestern');
  return formatDateTime(timestamp, 'short');
}
