// Gives every layer library at least one source while its areas are still empty.
