// Host path mapping: filled in with the host platform.
