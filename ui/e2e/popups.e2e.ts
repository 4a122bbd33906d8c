// Menus, the toast and the previews in a real browser against the real core:
// a note's options and share menus, the opacity preview, always on top,
// parking and removing, exports, undo, the QR and print previews.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { Harness, artifacts, until } from './harness';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const windowOf = async (label: string) => (await h.windows()).find((w) => w.label === label);
const gone = (label: string) => until(() => windowOf(label), (w) => !w);

async function noteWindow(id: number): Promise<{ label: string; page: Page }> {
  await h.call('seed', 'open', { kind: 'note', id, pinned: true });
  const w = await until(
    async () => (await h.windows()).find((x) => (x.view as { id?: number } | null)?.id === id),
    Boolean,
  );
  const page = await h.reopen(w!.label, { width: Math.max(w!.w, 320), height: Math.max(w!.h, 240) });
  await until(() => page.locator(`article.detail[data-note="${id}"]`).count(), (n) => n === 1);
  return { label: w!.label, page };
}

/** The page of a window the core has just made (or re-made) for `label`. */
async function pageOf(label: string): Promise<Page> {
  const w = await until(() => windowOf(label), Boolean);
  return h.reopen(label, { width: w!.w, height: w!.h });
}

async function optionsMenu(owner: Page, selector = 'button[title="Optionen"]'): Promise<Page> {
  // The page a user works in is the one in front (pages behind get no animation frames).
  await owner.bringToFront();
  await owner.locator(selector).first().click();
  const menu = await pageOf('menu');
  await until(() => menu.locator('.popup [role=switch]:not([disabled])').count(), (n) => n === 1);
  return menu;
}

const toastMessage = async () => ((await windowOf('toast'))?.view?.payload as { message?: string } | undefined)?.message;

describe('the options menu of a note window', () => {
  let id: number;
  let note: { label: string; page: Page };

  beforeAll(async () => {
    id = await h.seed('Menünotiz', 'Etwas Text');
    note = await noteWindow(id);
  });

  it('previews the note opacity live while dragging and stores it on release', async () => {
    const menu = await optionsMenu(note.page);
    expect(await menu.locator('.menu-label').allTextContents()).toEqual([
      'Transparenz',
      'Immer im Vordergrund',
      'Teilen',
      'Archivieren',
      'Ansicht zurücksetzen',
      'Zurück zum Desktop',
      'Vom Desktop entfernen',
      'Löschen',
    ]);
    expect(await menu.locator('.menu-value').textContent()).toBe('Global · 50 %');
    const box = (await menu.locator('input[type=range]').boundingBox())!;
    await menu.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await menu.mouse.down();
    await menu.mouse.move(box.x + box.width * 0.1, box.y + box.height / 2, { steps: 8 });
    // The note window follows while the pointer is still down.
    await until(() => note.page.locator('article.previewing').count(), (n) => n === 1);
    const previewed = await note.page.locator('article').evaluate((el) => Number(getComputedStyle(el).getPropertyValue('--idle')));
    expect(previewed).toBeLessThan(0.6);
    expect((await h.note(id)).opacity ?? null).toBeNull();
    await menu.screenshot({ path: `${artifacts}/browser-menu-options.png` });
    await menu.mouse.up();
    const shown = Number((await menu.locator('.menu-value').textContent())!.replace(/\D/g, ''));
    await until(() => h.note(id).then((n) => n.opacity), (v) => v === shown);
    await until(() => note.page.locator('article.previewing').count(), (n) => n === 0);
    expect(await note.page.locator('article').evaluate((el) => getComputedStyle(el).getPropertyValue('--idle').trim())).toBe(
      String(shown / 100),
    );
    await menu.keyboard.press('Escape');
    await gone('menu');
  });

  it('puts the note on top and back, in the store and in its window', async () => {
    const menu = await optionsMenu(note.page);
    const toggle = menu.locator('[role=switch]');
    await toggle.click();
    await until(() => h.note(id).then((n) => n.always_on_top), (v) => v === true);
    expect(await menu.getByRole('button', { name: 'Zurück zum Desktop' }).isDisabled()).toBe(true);
    await toggle.click();
    await until(() => h.note(id).then((n) => n.always_on_top), (v) => v === false);
    expect(await toggle.getAttribute('aria-checked')).toBe('false');
    // A press in the note window closes the menu.
    await note.page.bringToFront();
    await note.page.locator('.head-date').click();
    await gone('menu');
  });

  it('parks the note window on the desktop', async () => {
    const menu = await optionsMenu(note.page);
    await menu.getByRole('button', { name: 'Zurück zum Desktop' }).click();
    await gone('menu');
    await until(() => note.page.locator('article[data-parked="true"]').count(), (n) => n === 1);
    expect((await windowOf(note.label))?.visible).toBe(true);
  });

  it('takes the note window off the desktop', async () => {
    const menu = await optionsMenu(note.page);
    await menu.getByRole('button', { name: 'Vom Desktop entfernen' }).click();
    await gone('menu');
    await gone(note.label);
    expect((await h.note(id)).title).toBe('Menünotiz');
  });

  it('closes with its owner window, and a stale menu shows the core\'s answer and still closes', async () => {
    note = await noteWindow(id);
    const menu = await optionsMenu(note.page);
    await h.call(note.label, 'drop', { expectedId: id });
    await gone(note.label);
    await gone('menu');
    await menu.getByRole('button', { name: 'Zurück zum Desktop' }).click();
    await until(() => menu.getByRole('alert').count(), (n) => n === 1);
    expect(await menu.getByRole('alert').textContent()).toContain('Menü geschlossen.');
    await menu.keyboard.press('Escape');
    await until(() => menu.locator('.popup').getAttribute('aria-busy'), (v) => v === 'false');
  });
});

describe('the share menu', () => {
  let id: number;
  let note: { label: string; page: Page };
  const folder = mkdtempSync(join(tmpdir(), 'velmora-export-'));

  beforeAll(async () => {
    id = await h.seed('Teilbar', 'Zeile eins\nZeile zwei');
    note = await noteWindow(id);
  });

  async function shareMenu(): Promise<Page> {
    const options = await optionsMenu(note.page);
    await options.getByRole('button', { name: /Teilen/ }).click();
    // The core turns the same popup into the share menu.
    await until(async () => (await windowOf('menu'))?.view?.mode, (m) => m === 'share');
    await until(() => options.locator('.popup[data-mode=share] .menu-row').count(), (n) => n === 8);
    const w = (await windowOf('menu'))!;
    await options.setViewportSize({ width: w.w, height: w.h });
    return options;
  }

  it('lists its targets and copies to the clipboard', async () => {
    const menu = await shareMenu();
    expect(await menu.locator('.menu-label').allTextContents()).toEqual([
      'In Zwischenablage kopieren',
      'WhatsApp Web',
      'Per E-Mail senden',
      'In ChatGPT öffnen',
      'In Claude öffnen',
      'Aufs Handy (QR-Code)',
      'Drucken',
      'Teilen über Linux …',
    ]);
    expect(await menu.locator('.format-btn').allTextContents()).toEqual(['TXT', 'MD', 'PDF', 'DOCX']);
    expect(await menu.locator('[data-action=chatgpt] .menu-hint').textContent()).toBe('Notiztext');
    await until(() => menu.locator('img.app-mark').evaluate((img: HTMLImageElement) => img.naturalWidth), (w) => w === 32);
    await menu.screenshot({ path: `${artifacts}/browser-menu-share.png` });
    await menu.keyboard.press('Control+c');
    await gone('menu');
    expect((await h.recorded()).sharing.at(-1)).toBe('copy_text Teilbar\n\nZeile eins\nZeile zwei');
    await until(toastMessage, (m) => m === 'In die Zwischenablage kopiert');
    expect(await h.violations(menu)).toEqual([]);
  });

  it('exports to a file with a notice, and says nothing when the dialog is cancelled', async () => {
    const file = join(folder, 'teilbar.txt');
    await h.saveAnswer(file);
    let menu = await shareMenu();
    await menu.getByRole('button', { name: 'TXT' }).click();
    await gone('menu');
    expect(readFileSync(file, 'utf8')).toContain('Zeile zwei');
    await until(toastMessage, (m) => m === 'Datei gespeichert');
    await h.call('toast', 'drop');
    await h.saveAnswer(null);
    menu = await shareMenu();
    await menu.getByRole('button', { name: 'PDF' }).click();
    await gone('menu');
    expect((await h.recorded()).sharing.at(-1)).toMatch(/^save_dialog .* PDF \*\.pdf$/);
    expect(await windowOf('toast')).toBeUndefined();
    expect(existsSync(join(folder, 'teilbar.pdf'))).toBe(false);
  });

  it('shows the QR code of the note in the preview', async () => {
    const menu = await shareMenu();
    await menu.getByRole('button', { name: /QR-Code/ }).click();
    await gone('menu');
    const preview = await pageOf('preview');
    const img = preview.getByRole('img', { name: 'QR-Code für die Notiz' });
    await until(() => img.evaluate((el: HTMLImageElement) => (el.complete ? el.naturalWidth : 0)), (w) => w > 0);
    expect(await img.getAttribute('src')).toMatch(/^data:image\/svg\+xml;charset=utf-8,%3C/);
    expect(await preview.locator('.qr-line').textContent()).toContain('Mit der Handy-Kamera scannen');
    await preview.screenshot({ path: `${artifacts}/browser-preview-qr.png` });
    expect(await h.violations(preview)).toEqual([]);
    await img.click();
    await gone('preview');
  });

  it('prints the note from its paper', async () => {
    const menu = await shareMenu();
    await menu.keyboard.press('Control+p');
    await gone('menu');
    const preview = await pageOf('preview');
    await until(() => preview.locator('.paper h1').textContent(), (t) => t === 'Teilbar');
    await until(async () => (await h.recorded()).facilities, (calls) => calls.includes('print_window preview'));
    await preview.emulateMedia({ media: 'print' });
    expect(await preview.locator('.paper-close').isVisible()).toBe(false);
    await preview.screenshot({ path: `${artifacts}/browser-preview-print.png` });
    await preview.emulateMedia({ media: 'screen' });
    await preview.getByRole('button', { name: 'Schliessen' }).click();
    await gone('preview');
  });
});

describe('from the panel', () => {
  let panel: Page;
  let id: number;

  beforeAll(async () => {
    id = await h.seed('Löschbar', 'Bald weg');
    panel = await h.openPanel();
    await until(() => panel.locator('[data-card]').filter({ hasText: 'Löschbar' }).count(), (n) => n === 1);
  });

  it('deletes a note, and the toast\'s undo brings it back', async () => {
    const card = panel.locator('[data-card]').filter({ hasText: 'Löschbar' });
    await card.hover();
    const menu = await optionsMenu(panel, '[data-card]:has-text("Löschbar") .card-options');
    expect(await menu.locator('.menu-label').allTextContents()).toEqual([
      'Transparenz',
      'Immer im Vordergrund',
      'Öffnen',
      'In neuem Fenster',
      'Archivieren',
      'Löschen',
    ]);
    await menu.getByRole('button', { name: 'Löschen' }).click();
    await gone('menu');
    await until(() => card.count(), (n) => n === 0);
    await until(toastMessage, (m) => m === 'Notiz gelöscht');
    const toast = await pageOf('toast');
    await toast.screenshot({ path: `${artifacts}/browser-toast.png` });
    await toast.getByRole('button', { name: 'Rückgängig' }).click();
    await gone('toast');
    await until(() => card.count(), (n) => n === 1);
    expect((await h.note(id)).title).toBe('Löschbar');
  });

  it('closes a toast whose undo expired, with the reason', async () => {
    await h.call('panel', 'change', { id, kind: 'delete' });
    await until(toastMessage, (m) => m === 'Notiz gelöscht');
    const toast = await pageOf('toast');
    await h.advanceClock(10_000);
    try {
      await toast.getByRole('button', { name: 'Rückgängig' }).click();
      await gone('toast');
    } finally {
      await h.advanceClock(-10_000);
    }
    expect(await toast.getByRole('alert').textContent()).toContain('Die Frist für Rückgängig ist abgelaufen.');
    await expect(h.note(id)).rejects.toThrow();
  });

  it('keeps a menu whose note was deleted meanwhile open with the reason, and Escape closes it', async () => {
    await panel.bringToFront();
    const other = await h.seed('Verschwindet', 'x');
    await until(() => panel.locator('[data-card]').filter({ hasText: 'Verschwindet' }).count(), (n) => n === 1);
    await panel.locator('[data-card]').filter({ hasText: 'Verschwindet' }).hover();
    const menu = await optionsMenu(panel, '[data-card]:has-text("Verschwindet") .card-options');
    await h.call('seed', 'change', { id: other, kind: 'delete' });
    await h.call('toast', 'drop');
    await menu.getByRole('button', { name: 'Öffnen' }).click();
    await until(() => menu.getByRole('alert').count(), (n) => n === 1);
    expect((await windowOf('menu'))?.visible).toBe(true);
    await menu.keyboard.press('Escape');
    await gone('menu');
    expect(h.errors).toEqual([]);
  });
});

describe('settings and about', () => {
  let panel: Page;
  let note: { label: string; page: Page };
  let settings: Page;

  const stored = () => h.call<{ language: string; scale: number; opacity: number; autostart: boolean }>('seed', 'settings');

  beforeAll(async () => {
    panel = await h.openPanel();
    note = await noteWindow(await h.seed('Folgt', 'den Einstellungen'));
    await h.call('panel', 'open', { kind: 'settings' });
    settings = await pageOf('settings');
    await until(() => settings.locator('.scale-steps button').count(), (n) => n === 6);
  });

  it('changes the language, and every open window follows', async () => {
    expect(await settings.locator('.util-title').textContent()).toBe('Einstellungen');
    await settings.screenshot({ path: `${artifacts}/browser-settings.png` });
    await settings.getByRole('combobox').selectOption('en');
    await until(() => settings.locator('.util-title').textContent(), (t) => t === 'Settings');
    await until(() => panel.locator('.btn-new-text').textContent(), (t) => t?.trim() === 'New note');
    await until(() => note.page.locator('.body-field').getAttribute('aria-label'), (t) => t === 'Note text');
    expect((await stored()).language).toBe('en');
    await settings.getByRole('combobox').selectOption('system');
    await until(() => settings.locator('.util-title').textContent(), (t) => t === 'Einstellungen');
  });

  it('previews the idle opacity in every window while dragging and stores it on release', async () => {
    await settings.bringToFront();
    const slider = settings.getByRole('slider');
    const box = (await slider.boundingBox())!;
    await settings.mouse.move(box.x + box.width * 0.3, box.y + box.height / 2);
    await settings.mouse.down();
    await settings.mouse.move(box.x + box.width * 0.05, box.y + box.height / 2, { steps: 6 });
    const idle = (page: Page, selector: string) =>
      page.locator(selector).evaluate((el) => Number(getComputedStyle(el).getPropertyValue('--idle')));
    await until(() => idle(panel, '.surface'), (v) => v < 0.45);
    await until(() => idle(note.page, 'article'), (v) => v < 0.45);
    expect((await stored()).opacity).toBe(50);
    await settings.mouse.up();
    const shown = Number((await settings.locator('.setting-value').first().textContent())!.replace(/\D/g, ''));
    expect(shown).toBeLessThan(45);
    await until(stored, (s) => s.opacity === shown);
    expect(await idle(note.page, 'article')).toBe(shown / 100);
  });

  it('sets the scale, and follows a zoom key pressed in another window', async () => {
    await settings.getByRole('button', { name: '125 %' }).click();
    await until(stored, (s) => s.scale === 125);
    await until(() => settings.getByRole('button', { name: '125 %' }).getAttribute('aria-pressed'), (v) => v === 'true');
    await panel.bringToFront();
    await panel.keyboard.press('Control+Minus');
    await until(stored, (s) => s.scale === 110);
    await until(() => settings.getByRole('button', { name: '110 %' }).getAttribute('aria-pressed'), (v) => v === 'true');
    expect(await settings.locator('[aria-pressed=true]').count()).toBe(1);
    await settings.bringToFront();
    await settings.getByRole('button', { name: 'Auto' }).click();
    await until(stored, (s) => s.scale === 0);
  });

  it('turns autostart on and off through the program', async () => {
    // On by default.
    const toggle = settings.getByRole('switch', { name: 'Mit Linux starten' });
    expect(await toggle.getAttribute('aria-checked')).toBe('true');
    await toggle.click();
    await until(() => toggle.getAttribute('aria-checked'), (v) => v === 'false');
    expect((await stored()).autostart).toBe(false);
    await toggle.click();
    await until(() => toggle.getAttribute('aria-checked'), (v) => v === 'true');
    expect((await h.recorded()).facilities.filter((c) => c.includes('autostart'))).toEqual(['disable_autostart', 'enable_autostart']);
    await settings.keyboard.press('Escape');
    await gone('settings');
    expect(await h.violations(settings)).toEqual([]);
  });

  it('shows the about texts and opens the web site through the core', async () => {
    await h.call('panel', 'open', { kind: 'about' });
    const about = await pageOf('about');
    await until(() => about.locator('.chip').count(), (n) => n === 3);
    expect(await about.locator('.wordmark').textContent()).toBe('velmora');
    expect(await about.locator('.slogan').textContent()).toBe('Notizen, die am Rand warten.');
    expect(await about.locator('.chip').allTextContents()).toEqual(['Version 1.0.12', 'Linux / X11', 'WebKitGTK 2']);
    await until(() => about.evaluate(() => document.fonts.check('bold 18px "Space Grotesk"', 'velmora')), (v) => v);
    await about.screenshot({ path: `${artifacts}/browser-about.png` });
    const before = about.url();
    await about.getByRole('link', { name: 'velmora.app' }).click();
    await until(async () => (await h.recorded()).facilities, (calls) => calls.includes('open_url https://velmora.app/'));
    expect(about.url()).toBe(before);
    await about.locator('.util-head').dblclick();
    await about.getByRole('button', { name: 'Schliessen' }).click();
    await gone('about');
    expect(await h.violations(about)).toEqual([]);
    expect(h.errors).toEqual([]);
  });
});
