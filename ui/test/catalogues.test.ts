import { describe, expect, it } from 'vitest';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import en from '../src/catalogues/en.json';
import fr from '../src/catalogues/fr.json';
import it_ from '../src/catalogues/it.json';

const src = join(import.meta.dirname, '..', 'src');

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(ts|svelte)$/.test(name) ? [path] : [];
  });
}

describe('catalogues', () => {
  it('have the same keys in the same order, none with surrounding blanks', () => {
    expect(Object.keys(fr)).toEqual(Object.keys(en));
    expect(Object.keys(it_)).toEqual(Object.keys(en));
    for (const key of Object.keys(en)) expect(key.trim(), key).toBe(key);
  });

  it('hold every literal the front end translates or shows as a notice', () => {
    const literal = /\b(?:translate|showNotice)\(\s*(['"])((?:(?!\1).)*)\1\s*\)/g;
    const ternary = /\btranslate\(\s*[^()'"]*\?\s*'([^']*)'\s*:\s*'([^']*)'\s*\)/g;
    const missing: string[] = [];
    let found = 0;
    for (const file of sources(src)) {
      const text = readFileSync(file, 'utf8');
      const keys = [...text.matchAll(literal)].map((m) => m[2]);
      for (const m of text.matchAll(ternary)) keys.push(m[1], m[2]);
      for (const key of keys) {
        found += 1;
        if (!Object.hasOwn(en, key)) missing.push(`${file}: ${key}`);
      }
    }
    expect(found).toBeGreaterThan(40);
    expect(missing).toEqual([]);
  });

  it('no view puts text into the page as markup', () => {
    for (const file of sources(src)) expect(readFileSync(file, 'utf8'), file).not.toMatch(/\{@html/);
  });
});
