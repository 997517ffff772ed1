//# allFunctionsCalledOnLoad
// The line above asks the browser to compile every function of this file as
// it streams in, off the page's thread: the loader's functions all run before
// the first picture, and compiled one by one as each is first called they
// held the page's thread while the program's bytes waited on it.
