// Placeholder so that a library of a subsystem without sources still links.
