import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLocale, translate, translateMessage } from '../src/lib/i18n.svelte';
import { zoomTarget } from '../src/lib/zoom';
import { createPreviewCommit } from '../src/lib/preview';
import { formatDateTime, relativeDay } from '../src/lib/dates';
import { clipboardImages, dispatchOp, imageUrl, maxImageBytes, pastedImages, stageImage } from '../src/lib/core';
import { FakeCore } from './fakeCore';

afterEach(() => {
  setLocale('en');
  delete window.__VELMORA_INTERNALS__;
});

describe('translate and translateMessage', () => {
  const autostart = 'Autostart konnte nicht aktiviert werden.';
  it.each([
    ['de', 'Beenden', 'Beenden', 'Beenden'],
    ['de', 'kein Schlüssel', 'kein Schlüssel', 'kein Schlüssel'],
    ['en', 'Beenden', 'Quit', 'Quit'],
    ['fr', 'Beenden', 'Quitter', 'Quitter'],
    ['it', 'Beenden', 'Esci', 'Esci'],
    ['en', 'Beenden ', 'Beenden ', 'Beenden '],
    ['en', 'Notiz fehlt.', 'Missing note.', 'Missing note.'],
    ['en', `${autostart} Zugriff verweigert`, `${autostart} Zugriff verweigert`, 'Could not enable startup with Linux. Zugriff verweigert'],
    ['fr', `${autostart}x`, `${autostart}x`, `${autostart}x`],
    ['en', 'unbekannter Text', 'unbekannter Text', 'unbekannter Text'],
    ['xx', 'Beenden', 'Quit', 'Quit'],
    ['en', 'toString', 'toString', 'toString'],
  ])('%s: %j', (code, text, translated, message) => {
    setLocale(code);
    expect(translate(text)).toBe(translated);
    expect(translateMessage(text)).toBe(message);
  });

  it('sets the document language', () => {
    setLocale('it');
    expect(document.documentElement.lang).toBe('it');
  });
});

describe('zoom keys', () => {
  const key = (k: string, mods: Partial<{ ctrlKey: boolean; altKey: boolean }> = { ctrlKey: true }) => ({
    key: k,
    ctrlKey: false,
    altKey: false,
    ...mods,
  });
  it.each([
    [0, key('+'), 110],
    [0, key('-'), 90],
    [150, key('+'), 150],
    [90, key('-'), 90],
    [125, key('0'), 0],
    [100, key('='), 110],
    [110, key('Add'), 125],
    [110, key('Subtract'), 100],
    [100, key('+', { ctrlKey: true, altKey: true }), null],
    [100, key('+', {}), null],
    [100, key('a'), null],
  ])('scale %s with %j gives %s', (scale, k, expected) => {
    expect(zoomTarget(k, scale)).toBe(expected);
  });
});

describe('createPreviewCommit', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] });
  });
  afterEach(() => vi.useRealTimers());

  function recorder() {
    const sent: Array<[number, boolean]> = [];
    const pending: Array<() => void> = [];
    const send = (value: number, preview: boolean) => {
      sent.push([value, preview]);
      return new Promise<void>((resolve) => pending.push(resolve));
    };
    return { sent, pending, send };
  }

  it('sends one preview per frame with the newest value, one at a time', async () => {
    const r = recorder();
    const s = createPreviewCommit(r.send);
    for (const v of [31, 32, 33, 34, 35]) s.preview(v);
    await vi.advanceTimersByTimeAsync(20);
    expect(r.sent).toEqual([[35, true]]);
    s.preview(40);
    s.preview(41);
    await vi.advanceTimersByTimeAsync(50);
    expect(r.sent).toEqual([[35, true]]); // waits for the call in flight
    r.pending[0]();
    await vi.advanceTimersByTimeAsync(20);
    expect(r.sent).toEqual([
      [35, true],
      [41, true],
    ]);
  });

  it('commits at once during a preview in flight; finish commits only what is uncommitted', async () => {
    const r = recorder();
    const s = createPreviewCommit(r.send);
    s.preview(50);
    await vi.advanceTimersByTimeAsync(20);
    void s.commit(60);
    expect(r.sent).toEqual([
      [50, true],
      [60, false],
    ]);
    r.pending.forEach((p) => p());
    void s.finish();
    expect(r.sent.length).toBe(2);
    s.preview(70);
    void s.finish();
    expect(r.sent.at(-1)).toEqual([70, false]);
  });

  it('reports a failing send and keeps working', async () => {
    const errors: unknown[] = [];
    window.addEventListener('velmora-error', (e) => errors.push((e as CustomEvent).detail));
    let fail = true;
    const sent: number[] = [];
    const s = createPreviewCommit(async (v) => {
      sent.push(v);
      if (fail) throw 'Ungültige Transparenz.';
    });
    s.preview(10);
    await vi.advanceTimersByTimeAsync(20);
    fail = false;
    s.preview(40);
    await vi.advanceTimersByTimeAsync(20);
    expect(sent).toEqual([10, 40]);
    expect(errors).toContain('Ungültige Transparenz.');
  });
});

describe('dates', () => {
  // The test run's time zone is Europe/Zurich (package.json sets TZ).
  const at = (s: string) => new Date(s).getTime();
  it.each([
    ['2026-03-10T00:00:01', '2026-03-10T12:00:00', 'Heute'],
    ['2026-03-09T23:59:59', '2026-03-10T00:00:10', 'Gestern'],
    ['2026-03-08T23:59:59', '2026-03-10T08:00:00', '08.03.'],
    // Day after the spring change to summer time (23-hour day).
    ['2026-03-29T00:30:00', '2026-03-30T00:10:00', 'Gestern'],
    ['2026-10-25T23:30:00', '2026-10-26T00:10:00', 'Gestern'],
  ])('%s seen at %s is %s', (time, now, expected) => {
    setLocale('de');
    expect(relativeDay(at(time), at(now))).toBe(expected);
  });

  it('formats both digits of hours and minutes in every language', () => {
    for (const code of ['de', 'en', 'fr', 'it']) {
      setLocale(code);
      expect(formatDateTime(at('2026-03-10T09:05:00'), 'time')).toBe('09:05');
    }
    setLocale('de');
    expect(formatDateTime(at('2026-03-10T09:05:00'), 'date')).toBe('10.03.2026');
  });
});

describe('core helpers', () => {
  it.each([
    [maxImageBytes, 1],
    [maxImageBytes + 1, 0],
  ])('an image of %s bytes reaches the core %s times', async (size, calls) => {
    const core = new FakeCore('compose');
    // Only the size counts before reading; the bytes are not made.
    const read = vi.fn(async () => new ArrayBuffer(4));
    const file = { size, arrayBuffer: read } as unknown as Blob;
    const staged = stageImage(file);
    if (calls) await staged;
    else await expect(staged).rejects.toBe('Das Bild ist zu gross.');
    expect(core.commands.filter((c) => c.command === 'stage_image').length).toBe(calls);
    expect(read).toHaveBeenCalledTimes(calls);
  });

  it('sends an empty object for missing arguments and rejects with plain text', async () => {
    const core = new FakeCore('panel').on('settings', () => {
      throw new Error('Datenbank vorübergehend nicht verfügbar.');
    });
    await expect(dispatchOp('settings')).rejects.toBe('Datenbank vorübergehend nicht verfügbar.');
    expect(core.calls[0]).toEqual({ op: 'settings', args: {} });
  });

  it('makes image URLs on the image scheme, names encoded', () => {
    expect(imageUrl('a/b', true)).toBe('velmora-image://localhost/a%2Fb_thumb.webp');
    expect(imageUrl('6f1c', false)).toBe('velmora-image://localhost/6f1c.png');
  });

  function paste(items: Array<{ kind: string; type: string }>): ClipboardEvent {
    const event = new Event('paste', { cancelable: true }) as ClipboardEvent;
    const list = items.map((i) => ({ ...i, getAsFile: () => new File(['x'], 'f', { type: i.type }) }));
    Object.defineProperty(event, 'clipboardData', { value: { items: list } });
    return event;
  }
  it.each([
    [[{ kind: 'string', type: 'text/plain' }], 0, false],
    [[{ kind: 'string', type: 'text/plain' }, { kind: 'file', type: 'image/png' }], 1, true],
    [[{ kind: 'file', type: 'application/pdf' }, { kind: 'file', type: 'image/webp' }, { kind: 'file', type: 'image/png' }], 2, true],
  ])('a paste of %j gives %s images, default prevented %s', (items, count, prevented) => {
    const event = paste(items);
    const files = clipboardImages(event);
    expect(files.length).toBe(count);
    expect(event.defaultPrevented).toBe(prevented);
  });

  // WebKitGTK: an X11 clipboard holding only an image gives the paste no data.
  it.each([
    ['an image alone', [], [['image/png']], 1],
    ['text beside nothing else', ['text/plain'], [['image/png']], 0],
    ['no image on the clipboard', [], [['text/plain']], 0],
  ])('a paste of %s with the clipboard read by the page gives %s image(s)', async (_what, types, held, count) => {
    const event = new Event('paste', { cancelable: true }) as ClipboardEvent;
    Object.defineProperty(event, 'clipboardData', { value: { items: [], types } });
    const read = vi.fn(async () =>
      held.map((itemTypes) => ({ types: itemTypes, getType: async (t: string) => new Blob(['png'], { type: t }) })),
    );
    Object.defineProperty(navigator, 'clipboard', { value: { read }, configurable: true });
    try {
      const images = await pastedImages(event);
      expect(images.length).toBe(count);
      expect(read).toHaveBeenCalledTimes(types.length === 0 ? 1 : 0);
    } finally {
      Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
    }
  });
});
