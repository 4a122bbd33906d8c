// The main road in a real browser against the real core: list, search,
// paging, archive, opening a note, autosave, images, limits, collapse.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Harness, artifacts, until } from './harness';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const cardTitles = (page: Page) => page.locator('[data-card] .card-title').allTextContents();

// The reader window the core gave note `id`, once it has one.
async function windowOf(id: number) {
  const find = async () => (await h.windows()).find((w) => (w.view as { id?: number } | null)?.id === id);
  return (await until(find, Boolean))!;
}

async function openNotePage(id: number): Promise<Page> {
  const w = await windowOf(id);
  const page = await h.open(w.label, { width: Math.max(w.w, 300), height: Math.max(w.h, 200) });
  await until(() => page.locator(`article.detail[data-note="${id}"]`).count(), (n) => n === 1);
  return page;
}

describe('the panel', () => {
  let page: Page;
  let ids: number[] = [];

  beforeAll(async () => {
    ids.push(await h.seed('Termine im März', 'Zahnarzt am Montag'));
    ids.push(await h.seed('Einkauf', 'Äpfel, Brot'));
    for (let i = 0; i < 148; i++) ids.push(await h.seed(`Notiz ${String(i).padStart(3, '0')}`, `Text ${i}`));
    const archived = await h.seed('Altes Rezept', 'Zwiebelkuchen');
    await h.call('seed', 'change', { id: archived, kind: 'archive' });
    page = await h.openPanel();
    await until(() => page.locator('[data-card]').count(), (n) => n === 64);
  });

  it('pages through all notes to the end', async () => {
    const list = page.locator('.list');
    // Each scroll to the bottom asks for the next page once the last one arrived.
    const scrolled = await until(
      async () => {
        await list.evaluate((el) => el.scrollTo(0, el.scrollHeight));
        return { cards: await page.locator('[data-card]').count(), end: await list.evaluate((el) => el.classList.contains('at-end')) };
      },
      (s) => s.cards >= 150 && s.end,
    );
    expect(scrolled.cards).toBe(150);
    expect((await cardTitles(page)).at(-1)).toBe('Termine im März');
  });

  it.each([
    ['Marz', ['Termine im März']],
    ['mär', ['Termine im März']],
    ['apfel', ['Einkauf']],
    ['Notiz 14', ['Notiz 147', 'Notiz 146', 'Notiz 145', 'Notiz 144', 'Notiz 143', 'Notiz 142', 'Notiz 141', 'Notiz 140', 'Notiz 014']],
    ['gibtsnicht', []],
  ])('search %j finds %j', async (query, titles) => {
    await page.locator('input[type=search]').fill(query);
    await expect.poll(() => cardTitles(page)).toEqual(titles);
    if (titles.length === 0) expect(await page.locator('.empty').textContent()).toContain('Keine passenden Notizen.');
  });

  it('clears the search with Escape and shows the archive tab', async () => {
    await page.locator('input[type=search]').press('Escape');
    await expect.poll(() => page.locator('[data-card]').count()).toBeGreaterThanOrEqual(64);
    await page.getByRole('button', { name: /Archiv/ }).click();
    await expect.poll(() => cardTitles(page)).toEqual(['Altes Rezept']);
    expect(await page.locator('.segment').textContent()).toMatch(/Pinwand\s*150.*Archiv\s*1/s);
    await page.screenshot({ path: `${artifacts}/browser-panel-archive.png` });
    await page.getByRole('button', { name: /Pinwand/ }).click();
    await expect.poll(() => page.locator('[data-card]').count()).toBeGreaterThanOrEqual(64);
  });

  it('reloads when a note changes elsewhere and keeps the cards in place', async () => {
    await page.locator('.list').evaluate((el) => el.scrollTo(0, 600));
    const before = await page.locator('[data-card]').nth(8).boundingBox();
    const title = await page.locator('[data-card] .card-title').nth(8).textContent();
    await h.seed('Ganz neu', 'oben eingefügt');
    await expect.poll(() => cardTitles(page).then((t) => t[0])).toBe('Ganz neu');
    const card = page.locator('[data-card]').filter({ hasText: title! }).first();
    const after = await card.boundingBox();
    expect(Math.abs(after!.y - before!.y)).toBeLessThan(2);
  });

  it('opens a note from its card, and typing there reaches the store', async () => {
    await page.locator('input[type=search]').fill('Einkauf');
    await expect.poll(() => cardTitles(page)).toEqual(['Einkauf']);
    await page.locator('[data-card]').filter({ hasText: 'Einkauf' }).click();
    const note = await openNotePage(ids[1]);
    expect(await note.locator('.title-field').inputValue()).toBe('Einkauf');
    await note.locator('.body-field').click();
    await note.keyboard.press('End');
    await note.keyboard.type(', Käse');
    await expect.poll(() => h.note(ids[1]).then((n) => n.body)).toBe('Äpfel, Brot, Käse');
    await expect.poll(() => note.locator('.status').textContent()).toBe('Gespeichert');
    // The panel hears of it and shows the new text.
    await expect.poll(() => page.locator('[data-card]').filter({ hasText: 'Käse' }).count()).toBe(1);
    await note.screenshot({ path: `${artifacts}/browser-note.png` });
  });
});

describe('a note window', () => {
  let page: Page;
  let id: number;

  beforeAll(async () => {
    id = await h.seed('Grenzen', 'Kurz');
    await h.call('seed', 'open', { kind: 'note', id, pinned: true });
    page = await openNotePage(id);
  });

  it.each([
    ['title', 'Der Titel ist zu lang. · Zeichenlimit 200', 'x'.repeat(201)],
    ['body', 'Der Notiztext ist zu lang. · Zeichenlimit 100.000', 'y'.repeat(100001)],
    ['body', 'Der Text enthält nicht unterstützte Steuerzeichen.', 'a\u000Bb'],
  ])('refuses a %s paste over the limit with its message', async (field, text, pasted) => {
    const selector = field === 'title' ? '.title-field' : '.body-field';
    const before = await page.locator(selector).inputValue();
    await page.locator(selector).focus();
    await page.evaluate(
      ([sel, value]) => {
        const el = document.querySelector(sel) as HTMLInputElement;
        const data = new DataTransfer();
        data.setData('text/plain', value);
        el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      },
      [selector, pasted],
    );
    await expect.poll(() => page.locator('.limit-line').textContent().then((t) => t?.replace(/\s+/g, ' ').trim())).toBe(text);
    expect(await page.locator(selector).inputValue()).toBe(before);
  });

  it('takes a pasted image, saves it, and the image scheme serves its thumbnail', async () => {
    // A 2x2 PNG, pasted as a file.
    const png = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==';
    await page.evaluate(async (b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([bytes], 'shot.png', { type: 'image/png' }));
      window.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, png);
    const thumb = page.locator('.thumbs img');
    await expect.poll(() => thumb.count()).toBe(1);
    await expect.poll(() => thumb.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBeGreaterThan(0);
    expect(await thumb.getAttribute('src')).toMatch(/^\/__image\/[0-9a-f-]{36}_thumb\.webp$/);
    await expect.poll(() => h.note(id).then((n) => n.images.length)).toBe(1);
  });

  it('stays opaque while its window has the focus and fades once another program takes it', async () => {
    await h.call('seed', 'setting', { key: 'opacity', value: 30 });
    const filter = () => page.locator('article.detail').evaluate((el) => getComputedStyle(el).filter);
    await page.mouse.move(-20, -20); // the pointer is elsewhere
    await page.locator('.body-field').focus();
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await expect.poll(filter).toBe('none');
    // The field keeps the page's focus; the window loses it.
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await expect.poll(filter).toBe('opacity(0.3)');
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await h.call('seed', 'setting', { key: 'opacity', value: 100 });
  });

  // Transitions off, the computed filter is the one the style asks for now.
  it.each([
    ['its options menu is shown', 'button[title="Optionen"]'],
    ['it is resized', '.resize-br'],
  ])('stays opaque while %s, with neither pointer nor focus', async (_what, control) => {
    await h.call('seed', 'setting', { key: 'opacity', value: 30 });
    const article = page.locator('article.detail');
    const filter = () => article.evaluate((el) => getComputedStyle(el).filter);
    await article.evaluate((el) => (el.style.transition = 'none'));
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await expect.poll(filter).toBe('opacity(0.3)');
    if (control.startsWith('button')) await page.locator(control).click();
    else await page.locator(control).dispatchEvent('pointerdown', { button: 0, isPrimary: true });
    // The menu or the window manager has the pointer and the focus.
    await page.evaluate(() => {
      document.documentElement.dispatchEvent(new PointerEvent('pointerleave'));
      window.dispatchEvent(new Event('blur'));
    });
    await expect.poll(filter).toBe('none');
    // Back in the window, the mark is over.
    await page.evaluate(() => document.documentElement.dispatchEvent(new PointerEvent('pointerenter')));
    await page.evaluate(() => {
      document.documentElement.dispatchEvent(new PointerEvent('pointerleave'));
      window.dispatchEvent(new Event('blur'));
    });
    await expect.poll(filter).toBe('opacity(0.3)');
    await page.mouse.click(150, 120); // closes a menu still open
    await article.evaluate((el) => (el.style.transition = ''));
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await h.call('seed', 'setting', { key: 'opacity', value: 100 });
  });

  it.each([
    ['no-preference', 'none', true],
    ['reduce', 'none', false],
    ['no-preference', 'active', false],
  ] as const)('a pressed button with reduced motion %s and forced colours %s moves its icon: %s', async (reducedMotion, forcedColors, moves) => {
    await page.emulateMedia({ reducedMotion, forcedColors });
    const button = page.locator('button[title="Optionen"]');
    const icon = button.locator('.icon');
    // Transitions off, the computed transform is the one the style asks for now.
    await icon.evaluate((el) => ((el as unknown as HTMLElement).style.transition = 'none'));
    const box = (await button.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await expect.poll(() => button.evaluate((el) => el.matches(':active'))).toBe(true);
    expect((await icon.evaluate((el) => getComputedStyle(el).transform)) !== 'none').toBe(moves);
    await page.mouse.move(5, 5); // released away from the button: no click
    await page.mouse.up();
    await icon.evaluate((el) => ((el as unknown as HTMLElement).style.transition = ''));
    await page.emulateMedia({ reducedMotion: 'no-preference', forcedColors: 'none' });
  });

  it('collapses on a double-click of its header and comes back', async () => {
    await page.locator('.head-date').dblclick();
    await expect.poll(async () => (await windowOf(id)).h).toBe(40);
    await page.setViewportSize({ width: 400, height: 40 });
    await expect.poll(() => page.locator('article.collapsed').count()).toBe(1);
    expect(await page.locator('.mini-title').textContent()).toBe('Grenzen');
    expect(await page.locator('.body-field').count()).toBe(0);
    await page.screenshot({ path: `${artifacts}/browser-note-collapsed.png` });
    await page.locator('.head-date').dblclick();
    await expect.poll(async () => (await windowOf(id)).h).toBeGreaterThanOrEqual(62);
    const restored = (await windowOf(id)).h;
    await page.setViewportSize({ width: 400, height: restored });
    await expect.poll(() => page.locator('.body-field').count()).toBe(1);
    expect(await h.violations(page)).toEqual([]);
    expect(h.errors).toEqual([]);
  });
});
