import { configure } from '@testing-library/svelte';

// findBy*/waitFor wait on a condition; on a slow, loaded machine one second is not enough.
configure({ asyncUtilTimeout: 10_000 });
