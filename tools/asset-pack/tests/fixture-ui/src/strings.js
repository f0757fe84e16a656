export const words = { bang: "!" };
