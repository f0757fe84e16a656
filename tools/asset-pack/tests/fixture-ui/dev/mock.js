export function createMockBackend() { return {}; }
