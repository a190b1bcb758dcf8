// Tests of the built-in font's glyphs.
