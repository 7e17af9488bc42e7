#pragma once
// How the page view's browser draws. The browser draws through Qt Quick, which asks the window it
// sits in for OpenGL unless told otherwise. Where Qt can make no OpenGL context (the xcb platform
// with QT_XCB_GL_INTEGRATION=none, a display without GLX or EGL, a broken driver), that request
// left the window without the drawing it asked for, and its first drawing ended the program by
// SIGSEGV. There Qt Quick draws by software instead (the web engine then turns its GPU off by
// itself), and nothing of the window asks for OpenGL. User-interface thread only.

// Whether Qt can make an OpenGL context here: the context that Qt makes with the application
// object for the program's drawing to share (Qt::AA_ShareOpenGLContexts) was made, or, without
// that attribute, a context made to find out. Needs the application object.
bool openGLAvailable();

// Has Qt Quick, and with it the page view, draw by software where openGLAvailable() is false;
// changes nothing where OpenGL is to be had. Call once the application object exists and before
// anything of Qt Quick is made (the page view's browser comes once the main window is on screen).
void choosePageViewDrawing();
