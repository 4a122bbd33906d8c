// The small windows' rules that need no component: how long a toast stays,
// how a QR code is shown, the print paper's heading and the about texts.
import { timing } from '../../lib/timing';

/** Milliseconds until a toast closes: 3.5 s from the moment the core made it. */
export function toastDelay(stamp: unknown, now: number): number {
  if (typeof stamp !== 'number' || !Number.isFinite(stamp)) return timing.toast;
  return Math.max(timing.toastMinimum, timing.toast - (now - stamp));
}

/**
 * The QR code as an image URL: the core's SVG goes into an <img>, never into
 * the page, so nothing in it can run.
 */
export function qrImage(svg: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

export const qrLines = {
  truncated: 'Lange Notiz. Der QR-Code enthält die ersten 1200 UTF-8-Bytes bis zum letzten vollständigen Zeichen.',
  whole: 'Mit der Handy-Kamera scannen, der Text erscheint direkt.',
};

/** The print paper's heading: the title, else the body's first line; empty when neither has text. */
export function paperHeading(title: string, body: string): string {
  const trimmed = title.trim();
  if (trimmed) return trimmed;
  return body.trim().split('\n')[0].trim();
}

export interface ToastPayload {
  message: string;
  stamp?: number;
  undo?: string | null;
}

/** The about window's fixed texts, shown as they are. */
export const about = {
  maker: 'Velmora Labs',
  site: 'velmora.app',
  year: '© 2026 Velmora Labs',
  version: '1.0.12',
  platform: 'Linux / X11',
  shell: 'WebKitGTK 2',
};
