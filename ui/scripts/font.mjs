// Makes the display font of the wordmark before each build: Space Grotesk
// Bold (from its npm package) cut down to the letters of the product name,
// with its licence beside it. Neither file is kept in the repository.
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import subsetFont from 'subset-font';

const require = createRequire(import.meta.url);
const here = dirname(fileURLToPath(import.meta.url));
const pkg = dirname(require.resolve('@expo-google-fonts/space-grotesk/package.json'));
const out = join(here, '..', 'public', 'fonts');

const face = await readFile(join(pkg, '700Bold', 'SpaceGrotesk_700Bold.ttf'));
const subset = await subsetFont(face, 'velmora', { targetFormat: 'truetype' });
await mkdir(out, { recursive: true });
await writeFile(join(out, 'space-grotesk-bold-velmora.ttf'), subset);
await writeFile(join(out, 'OFL.txt'), await readFile(join(pkg, 'LICENSE_FONT')));
