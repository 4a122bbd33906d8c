// Texts that must stay where the user sees them: the reason a paste was
// refused in a short note window, and the compose header on one line in every
// language.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Harness, artifacts, until } from './harness';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

/** Where an element lies against the viewport, and whether it is what shows at its centre. */
function inSight(page: Page, selector: string) {
  return page.evaluate((sel) => {
    const el = document.querySelector(sel);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return {
      top: Math.round(r.top),
      bottom: Math.round(r.bottom),
      height: window.innerHeight,
      onTop: Boolean(top && el.contains(top)),
    };
  }, selector);
}

describe('in sight', () => {
  let note: Page;
  let id: number;

  beforeAll(async () => {
    id = await h.seed('Kurz', 'Ein Text');
    note = await h.openNote(id, { width: 320, height: 235 });
  });

  // From 150 px down the window shows the mini view, which takes no text.
  it.each([150, 165, 235, 600])('a window %i px tall shows why a 1 MB paste was refused', async (height) => {
    await note.setViewportSize({ width: 320, height });
    await note.reload();
    await until(() => note.locator(`article[data-note="${id}"]`).count(), (n) => n === 1);
    await note.locator('.body-field').focus();
    await note.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/plain', 'x'.repeat(1 << 20));
      const field = document.querySelector('.body-field')!;
      field.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await expect.poll(() => note.locator('.limit-line').count()).toBe(1);
    const line = await inSight(note, '.limit-line');
    expect(line).toMatchObject({ onTop: true });
    expect(line!.top).toBeGreaterThanOrEqual(0);
    expect(line!.bottom).toBeLessThanOrEqual(line!.height);
    expect(await note.locator('.body-field').inputValue()).toBe('Ein Text');
    await note.screenshot({ path: `${artifacts}/browser-note-refused-${height}.png` });
  });
});

describe('compose header', () => {
  let compose: Page;

  beforeAll(async () => {
    const draft = await h.seed('', 'Halb fertig', { draft: true });
    await h.call('panel', 'open', { kind: 'compose', id: draft });
    const w = await until(async () => (await h.windows()).find((x) => x.label === 'compose'), Boolean);
    compose = await h.open('compose', { width: w!.w, height: w!.h });
    await until(() => compose.locator('article.dialog[data-open="true"]').count(), (n) => n === 1);
  });

  // The lines a text takes: the distinct tops of its line boxes.
  const lines = (selector: string) =>
    compose.evaluate((sel) => {
      const range = document.createRange();
      range.selectNodeContents(document.querySelector(sel)!);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    }, selector);

  // The hint shows beside the title, on its line and before the buttons, with
  // room for more than a letter or two; or, where the title leaves too little
  // room, not at all. On the line means its text: the leading of the hint's
  // box reaches a fraction of a pixel past the line with some fonts (Noto
  // Sans), where nothing of the text is cut.
  it.each([
    ['de', 'Entwurf fortsetzen'],
    ['en', 'Continue draft'],
    ['fr', 'Reprendre le brouillon'],
    ['it', 'Riprendi la bozza'],
  ])('in %s "%s" stays on one line and its hint is readable or out of sight', async (code, title) => {
    await h.call('seed', 'setting', { key: 'language', value: code });
    await expect.poll(() => compose.locator('.head-title').textContent()).toBe(title);
    expect(await lines('.head-title')).toBe(1);
    const fits = await compose.evaluate(() => {
      const box = (sel: string) => document.querySelector(sel)!.getBoundingClientRect();
      const title = document.querySelector('.head-title')!;
      const hint = box('.head-hint');
      const line = box('.head-text');
      const shown = hint.top < line.bottom;
      const range = document.createRange();
      range.selectNodeContents(document.querySelector('.head-hint')!);
      const text = range.getBoundingClientRect();
      return {
        titleWhole: title.scrollWidth <= title.clientWidth,
        hintAwayOrBesideTitle:
          !shown || (text.top >= line.top && text.bottom <= line.bottom && hint.left > box('.head-title').right),
        hintBeforeButtons: hint.right <= box('.head-buttons').left,
        hintReadable: !shown || hint.width >= 60,
      };
    });
    expect(fits).toEqual({ titleWhole: true, hintAwayOrBesideTitle: true, hintBeforeButtons: true, hintReadable: true });
    await compose.screenshot({ path: `${artifacts}/browser-compose-draft-${code}.png` });
  });
});
