// Inputs that must leave a usable view: huge bodies, right-to-left and
// combining text, markup in notes, a thousand notes, an image that is gone.
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Harness, artifacts } from './harness';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

describe('bad input', () => {
  it('a 100,000-character body loads, edits and saves', async () => {
    const body = 'Lorem ipsum dolor sit amet. '.repeat(3572).slice(0, 99_999);
    const id = await h.seed('Lang', body);
    const page = await h.openNote(id);
    expect((await page.locator('.body-field').inputValue()).length).toBe(99_999);
    await page.locator('.body-field').focus();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('X');
    await expect.poll(() => h.note(id).then((n) => n.body.length)).toBe(100_000);
    await page.keyboard.type('Y');
    await expect.poll(() => page.locator('.limit-line').count()).toBe(1);
    expect((await h.note(id)).body.length).toBe(100_000);
  });

  it('right-to-left, combining and markup text show as text', async () => {
    const title = '<img src=x onerror=alert(1)>';
    const body = 'שלום עולם — مرحبا\ne\u0301te\u0301 <b>x</b>';
    const id = await h.seed(title, body);
    const panel = await h.openPanel();
    const card = panel.locator(`[data-card="${id}"]`);
    await expect.poll(() => card.count()).toBe(1);
    expect(await card.locator('.card-title').textContent()).toBe(title);
    expect(await card.locator('img, b').count()).toBe(0);
    const page = await h.openNote(id, { width: 400, height: 120 });
    // Below 150 pixels the mini view shows the title and the first line.
    expect(await page.locator('.mini-title').textContent()).toBe(title);
    expect(await page.locator('.mini-line').textContent()).toBe('שלום עולם — مرحبا');
    expect(await page.locator('.mini-view img, .mini-view b').count()).toBe(0);
    await page.setViewportSize({ width: 400, height: 265 });
    await expect.poll(() => page.locator('.body-field').inputValue()).toBe(body);
    await page.screenshot({ path: `${artifacts}/browser-note-rtl.png` });
    expect(await h.violations(page)).toEqual([]);
  });

  it('a thousand notes: the first page shows and paging keeps going', async () => {
    for (let i = 0; i < 1000; i++) await h.seed(`Viele ${i}`, `Nummer ${i}`);
    const panel = h.pages.get('panel')!;
    await expect.poll(() => panel.locator('[data-card] .card-title').first().textContent()).toBe('Viele 999');
    const list = panel.locator('.list');
    const scrolled = async () => {
      await list.evaluate((el) => el.scrollTo(0, el.scrollHeight));
      return panel.locator('[data-card]').count();
    };
    await expect.poll(scrolled).toBeGreaterThanOrEqual(256);
    expect(await panel.locator('.segment button').first().textContent()).toMatch(/100[0-9]/);
  });

  it('an image whose file is gone leaves the note usable', async () => {
    const png = Buffer.from(
      'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==',
      'base64',
    );
    const staged = await fetch(`${h.base}/__ipc/stage_image?label=compose`, { method: 'POST', body: png });
    const image = (await staged.json()) as { id: string };
    const id = await h.seed('Bild weg', 'Text bleibt', { images: [image.id] });
    rmSync(join(h.data, 'images', `${image.id}_thumb.webp`), { force: true });
    const page = await h.openNote(id);
    const thumb = page.locator('.thumbs img');
    await expect.poll(() => thumb.count()).toBe(1);
    await expect.poll(() => thumb.evaluate((img: HTMLImageElement) => img.complete)).toBe(true);
    expect(await thumb.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(0);
    expect(await page.locator('.body-field').inputValue()).toBe('Text bleibt');
    expect(await page.getByRole('alert').count()).toBe(0);
    expect(h.errors).toEqual([]);
  });
});
