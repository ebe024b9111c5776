// Keeps the tool library non-empty while it grows.
