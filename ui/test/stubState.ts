// What the stub view records about its mounts.
export const mounts: number[] = [];
