"""The window tests' harness: X and Wayland sessions, stand-ins and the helpers that start,
wait for and stop the processes in them."""
