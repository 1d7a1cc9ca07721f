// The fuzz build serves this in place of the compiled administration client.
