import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Harness } from './harness';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

describe('panel', () => {
  it('lists the stored notes as cards under the page policy', async () => {
    await h.seed('Einkaufen', 'Milch und Brot');
    await h.seed('Idee', 'Ein Garten auf dem Dach');
    const page = await h.openPanel();
    const cards = page.locator('[data-card]');
    await expect.poll(() => cards.count()).toBe(2);
    expect(await cards.first().locator('.card-title').textContent()).toBe('Idee');
    expect(await page.locator('.segment button').first().textContent()).toContain('2');
    await expect.poll(() => page.evaluate(() => document.fonts.check('bold 18px "Space Grotesk"', 'velmora'))).toBe(true);
    expect(await h.violations(page)).toEqual([]);
    expect(h.errors).toEqual([]);
  });
});
