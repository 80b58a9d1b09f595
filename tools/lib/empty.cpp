// Keeps the toolkit library non-empty.
