namespace Unit1 {}
