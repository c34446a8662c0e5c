/*
 * Fills the Lua state with the framework's tables and classes, so that scripts can reach the C++
 * objects by name. Application::registerLuaFunctions is the entry: it runs one helper per area,
 * and a helper registers its table or class before it binds functions into it. Singleton bindings
 * join a member pointer to the address of a global object, class member bindings work on the
 * object the script calls them on, and static bindings need no object. registerFrameLoop adds to
 * the table that registerApplication makes, so those two have a fixed order. The disk-file
 * functions are written out here, while most other bindings only forward.
 */
#include <framework/app/application.h>

#include <framework/app/graphicalapplication.h>
#include <framework/config/configmanager.h>
#include <framework/config/filebackup.h>
#include <framework/core/adaptiverenderer.h>
#include <framework/core/clock.h>
#include <framework/core/crypt.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/hangwatchdog.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/core/scheduledevent.h>
#include <framework/graphics/atlas.h>
#include <framework/graphics/fontmanager.h>
#include <framework/graphics/graphics.h>
#include <framework/graphics/paintershaderprogram.h>
#include <framework/graphics/texturemanager.h>
#include <framework/lua/luainterface.h>
#include <framework/modules/module.h>
#include <framework/modules/modulemanager.h>
#include <framework/net/connection.h>
#include <framework/net/inputmessage.h>
#include <framework/net/outputmessage.h>
#include <framework/net/protocol.h>
#include <framework/net/protocolhttp.h>
#include <framework/net/server.h>
#include <framework/platform/platform.h>
#include <framework/sound/combinedsoundsource.h>
#include <framework/sound/soundchannel.h>
#include <framework/sound/soundmanager.h>
#include <framework/sound/streamsoundsource.h>
#include <framework/ui/uiluafunctions.h>
#include <framework/ui/uiwidget.h>
#include <framework/util/color.h>
#include <framework/util/point.h>
#include <framework/util/rect.h>
#include <framework/util/size.h>
#include <framework/util/stdext/cast.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/fstreams.h>
#include <framework/util/stdext/net.h>
#include <framework/util/stdext/string.h>
#include <framework/window/mouse.h>
#include <framework/window/sdlwindow.h>

namespace {

// The text parsers never raise: bad text is reported on the standard error stream and gives the default.
void registerGlobalFunctions()
{
    // Neither torect nor topoint names a fallback, so text that cannot be parsed gives the default
    // that unsafe_cast has for the type. A script cannot tell that result from the same value
    // written out properly.
    g_lua.bindGlobalFunction("torect", [](const std::string& text) { return stdext::unsafe_cast<Rect>(text); });
    g_lua.bindGlobalFunction("topoint", [](const std::string& text) { return stdext::unsafe_cast<Point>(text); });
    // Unreadable text gives white, so a mistyped colour in a script still draws something visible
    // instead of stopping the script.
    g_lua.bindGlobalFunction("tocolor",
                             [](const std::string& text) { return stdext::unsafe_cast<Color>(text, Color::white); });
    // The fallback is -1 by -1 and not an empty size, so a script can tell unreadable text from a
    // size that was really given as zero by zero.
    g_lua.bindGlobalFunction("tosize",
                             [](const std::string& text) { return stdext::unsafe_cast<Size>(text, Size(-1, -1)); });
    // These four are the way back from the parsers above. The lambdas give the binder one concrete
    // signature each, which the bare name of the stdext::to_string template would not.
    g_lua.bindGlobalFunction("recttostring", [](const Rect& rect) { return stdext::to_string(rect); });
    g_lua.bindGlobalFunction("pointtostring", [](const Point& point) { return stdext::to_string(point); });
    g_lua.bindGlobalFunction("colortostring", [](const Color& color) { return stdext::to_string(color); });
    g_lua.bindGlobalFunction("sizetostring", [](const Size& size) { return stdext::to_string(size); });
    // An address crosses as one unsigned 32-bit number. A Lua number holds that range exactly,
    // since the largest value, 4294967295, is far below 2^53.
    g_lua.bindGlobalFunction("iptostring", [](uint32_t address) { return stdext::ip_to_string(address); });
    g_lua.bindGlobalFunction("stringtoip", [](const std::string& text) { return stdext::string_to_ip(text); });
    // The prefix is the number of leading network bits, so for an IPv4 address the meaningful
    // values run from 0 to 32, which 8 bits hold with room to spare.
    g_lua.bindGlobalFunction("listSubnetAddresses", [](uint32_t address, uint8_t prefix) {
        return stdext::listSubnetAddresses(address, prefix);
    });
    // stdext::ucwords changes its argument in place, and Lua strings cannot be changed. The lambda
    // therefore takes the text by value, works on that copy and returns it; the script has to use
    // the result, as its own string stays as it was.
    g_lua.bindGlobalFunction("ucwords", [](std::string text) {
        stdext::ucwords(text);
        return text;
    });
}

// Binds process control, file operations and facts about the machine. The file functions here go
// to Platform, not to the resource manager: g_platform.fileExists and g_resources.fileExists are
// two different functions, and a script has to pick the table that fits its path.
void registerPlatform()
{
    g_lua.registerSingletonClass("g_platform");
    g_lua.bindSingletonFunction("g_platform", "spawnProcess", &Platform::spawnProcess, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getProcessId", &Platform::getProcessId, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "isProcessRunning", &Platform::isProcessRunning, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "copyFile", &Platform::copyFile, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "renameFile", &Platform::renameFile, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "fileExists", &Platform::fileExists, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "removeFile", &Platform::removeFile, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "killProcess", &Platform::killProcess, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getTempPath", &Platform::getTempPath, &g_platform);
    // Lua gets no result: whether a browser took the address is not the script's concern.
    g_lua.bindClassStaticFunction("g_platform", "openUrl", [](const std::string& url) { g_platform.openUrl(url); });
    g_lua.bindSingletonFunction("g_platform", "getCPUName", &Platform::getCPUName, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getCPUSpeedMHz", &Platform::getCPUSpeedMHz, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getCPUCores", &Platform::getCPUCores, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getTotalSystemMemory", &Platform::getTotalSystemMemory, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getOSName", &Platform::getOSName, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getFileModificationTime", &Platform::getFileModificationTime,
                                &g_platform);
}

// Makes the g_app table with the members that come from the Application base. The object bound is
// the global GraphicalApplication, whose address converts to the base pointer that these member
// pointers expect. The table has to exist before registerFrameLoop runs, because that helper adds
// to it without registering it again.
void registerApplication()
{
    g_lua.registerSingletonClass("g_app");
    // The base directory ends in a separator.
    g_lua.bindClassStaticFunction("g_app", "getExecutablePath",
                                  [] { return g_resources.getBaseDir() + Application::getExecutableName(); });
    g_lua.bindSingletonFunction("g_app", "setName", &Application::setName, &g_app);
    g_lua.bindSingletonFunction("g_app", "setCompactName", &Application::setCompactName, &g_app);
    g_lua.bindSingletonFunction("g_app", "setVersion", &Application::setVersion, &g_app);
    g_lua.bindSingletonFunction("g_app", "isRunning", &Application::isRunning, &g_app);
    g_lua.bindSingletonFunction("g_app", "isStopping", &Application::isStopping, &g_app);
    g_lua.bindSingletonFunction("g_app", "getName", &Application::getName, &g_app);
    g_lua.bindSingletonFunction("g_app", "getCompactName", &Application::getCompactName, &g_app);
    g_lua.bindSingletonFunction("g_app", "getVersion", &Application::getVersion, &g_app);
    // The build facts are static members, so they are bound as plain functions without the address
    // of g_app. Giving them to bindSingletonFunction would not fit, as they are ordinary function
    // pointers and not member pointers.
    g_lua.bindClassStaticFunction("g_app", "getBuildCompiler", &Application::getBuildCompiler);
    g_lua.bindClassStaticFunction("g_app", "getBuildDate", &Application::getBuildDate);
    g_lua.bindClassStaticFunction("g_app", "getBuildRevision", &Application::getBuildRevision);
    g_lua.bindClassStaticFunction("g_app", "getBuildCommit", &Application::getBuildCommit);
    g_lua.bindClassStaticFunction("g_app", "getBuildType", &Application::getBuildType);
    g_lua.bindClassStaticFunction("g_app", "getBuildArch", &Application::getBuildArch);
    g_lua.bindClassStaticFunction("g_app", "getOs", &Application::getOs);
    g_lua.bindSingletonFunction("g_app", "getStartupOptions", &Application::getStartupOptions, &g_app);
    // Through the member pointer the call reaches the most derived override.
    g_lua.bindSingletonFunction("g_app", "exit", &Application::exit, &g_app);
    g_lua.bindSingletonFunction("g_app", "getClientRev", &Application::getClientRev, &g_app);
    g_lua.bindSingletonFunction("g_app", "setClientRev", &Application::setClientRev, &g_app);
    g_lua.bindSingletonFunction("g_app", "decompress_file", &Application::decompress_file, &g_app);
    // The gzip and MD5 work is offered as separate start, state and progress calls, and MD5 has a
    // result call as well. Scripts depend on the whole group, so a change to how one of them
    // reports has to be carried through to the others.
    g_lua.bindSingletonFunction("g_app", "decompress_gzip_start", &Application::decompress_gzip_start, &g_app);
    g_lua.bindSingletonFunction("g_app", "decompress_gzip_state", &Application::decompress_gzip_state, &g_app);
    g_lua.bindSingletonFunction("g_app", "decompress_gzip_progress", &Application::decompress_gzip_progress, &g_app);
    g_lua.bindSingletonFunction("g_app", "md5_file_start", &Application::md5_file_start, &g_app);
    g_lua.bindSingletonFunction("g_app", "md5_file_state", &Application::md5_file_state, &g_app);
    g_lua.bindSingletonFunction("g_app", "md5_file_progress", &Application::md5_file_progress, &g_app);
    g_lua.bindSingletonFunction("g_app", "md5_file_result", &Application::md5_file_result, &g_app);
    g_lua.bindSingletonFunction("g_app", "join_files", &Application::join_files, &g_app);
    g_lua.bindSingletonFunction("g_app", "split_file", &Application::split_file, &g_app);
    g_lua.bindSingletonFunction("g_app", "create_patch", &Application::create_patch, &g_app);
    g_lua.bindSingletonFunction("g_app", "apply_patch", &Application::apply_patch, &g_app);
    // The bare name only; getExecutablePath above puts the base directory in front of this same
    // value, so the two stay in step when the name changes.
    g_lua.bindClassStaticFunction("g_app", "getExecutableName", &Application::getExecutableName);
}

// Adds the members that GraphicalApplication has beyond its base to the existing g_app table.
// There is no registerSingletonClass call here, so registerApplication must have run before.
// Scripts see one object, though its functions come from two C++ classes and, for the Lua call
// limit, from a third.
void registerFrameLoop()
{
    g_lua.bindSingletonFunction("g_app", "setForegroundPaneMaxFps", &GraphicalApplication::setForegroundPaneMaxFps,
                                &g_app);
    g_lua.bindSingletonFunction("g_app", "setBackgroundPaneMaxFps", &GraphicalApplication::setBackgroundPaneMaxFps,
                                &g_app);
    // Reads a plain flag, not an atomic one, so it is meant for scripts on the thread that
    // delivers the events. It is how a script learns whether it was reached from user input or a
    // resize, or from an ordinary event.
    g_lua.bindSingletonFunction("g_app", "isOnInputEvent", &GraphicalApplication::isOnInputEvent, &g_app);
    g_lua.bindSingletonFunction("g_app", "getForegroundPaneFps", &GraphicalApplication::getForegroundPaneFps, &g_app);
    g_lua.bindSingletonFunction("g_app", "getBackgroundPaneFps", &GraphicalApplication::getBackgroundPaneFps, &g_app);
    g_lua.bindSingletonFunction("g_app", "getForegroundPaneMaxFps", &GraphicalApplication::getForegroundPaneMaxFps,
                                &g_app);
    g_lua.bindSingletonFunction("g_app", "getBackgroundPaneMaxFps", &GraphicalApplication::getBackgroundPaneMaxFps,
                                &g_app);
    // The setter only stores a wish and does not start or stop a thread. If a script calls
    // setUseRenderThread(true) in the middle of a single-thread run, getUseRenderThread gives true
    // at once while isRenderThreadActive still gives false. Code that needs to know the mode in
    // force has to ask isRenderThreadActive.
    g_lua.bindSingletonFunction("g_app", "setUseRenderThread", &GraphicalApplication::setUseRenderThread, &g_app);
    g_lua.bindSingletonFunction("g_app", "getUseRenderThread", &GraphicalApplication::getUseRenderThread, &g_app);
    // Milliseconds one Lua call may run before it is stopped with an error; 0 lets calls run for ever.
    g_lua.bindSingletonFunction("g_app", "setLuaCallLimit", &HangWatchdog::setScriptCallLimit, &g_hangWatchdog);
    // The limit pair sits in the g_app table but works on g_hangWatchdog. The table name and the
    // bound object are independent arguments, so the address given here must match the class of
    // the member pointer, not the name of the table.
    g_lua.bindSingletonFunction("g_app", "getLuaCallLimit", &HangWatchdog::getScriptCallLimit, &g_hangWatchdog);
    // Gives a constant true at present. Scripts that ask before they offer the render-thread
    // option keep working if the answer ever comes to depend on the platform.
    g_lua.bindSingletonFunction("g_app", "canUseRenderThread", &GraphicalApplication::canUseRenderThread, &g_app);
    g_lua.bindSingletonFunction("g_app", "isRenderThreadActive", &GraphicalApplication::isRenderThreadActive, &g_app);
}

// Binds the window under g_window. There is no test for headless mode here, so the table is made
// whether or not a window will be opened, and scripts can name its functions in both cases.
void registerWindow()
{
    // The window is looked up once and its address goes into each binding below. The object behind
    // sdlWindow() must therefore stay the same one, at the same address, for as long as scripts
    // can run; a window object made anew later would not be seen by these bindings.
    SdlWindow* window = &sdlWindow();
    g_lua.registerSingletonClass("g_window");
    g_lua.bindSingletonFunction("g_window", "move", &SdlWindow::move, window);
    g_lua.bindSingletonFunction("g_window", "resize", &SdlWindow::resize, window);
    g_lua.bindSingletonFunction("g_window", "show", &SdlWindow::show, window);
    g_lua.bindSingletonFunction("g_window", "hide", &SdlWindow::hide, window);
    // Lets a script poll the window itself, apart from the polls of the frame loop. Input can then
    // be delivered from inside the running script, so the script must be ready for its handlers to
    // be entered at that point.
    g_lua.bindSingletonFunction("g_window", "poll", &SdlWindow::poll, window);
    g_lua.bindSingletonFunction("g_window", "maximize", &SdlWindow::maximize, window);
    g_lua.bindSingletonFunction("g_window", "restoreMouseCursor", &SdlWindow::restoreMouseCursor, window);
    g_lua.bindSingletonFunction("g_window", "showMouse", &SdlWindow::showMouse, window);
    g_lua.bindSingletonFunction("g_window", "hideMouse", &SdlWindow::hideMouse, window);
    g_lua.bindSingletonFunction("g_window", "setTitle", &SdlWindow::setTitle, window);
    g_lua.bindSingletonFunction("g_window", "displayHint", &SdlWindow::displayHint, window);
    g_lua.bindSingletonFunction("g_window", "setMouseCursor", &SdlWindow::setMouseCursor, window);
    g_lua.bindSingletonFunction("g_window", "setMinimumSize", &SdlWindow::setMinimumSize, window);
    g_lua.bindSingletonFunction("g_window", "setFullscreen", &SdlWindow::setFullscreen, window);
    g_lua.bindSingletonFunction("g_window", "setVerticalSync", &SdlWindow::setVerticalSync, window);
    g_lua.bindSingletonFunction("g_window", "setIcon", &SdlWindow::setIcon, window);
    g_lua.bindSingletonFunction("g_window", "setClipboardText", &SdlWindow::setClipboardText, window);
    g_lua.bindSingletonFunction("g_window", "getDisplaySize", &SdlWindow::getDisplaySize, window);
    g_lua.bindSingletonFunction("g_window", "getClipboardText", &SdlWindow::getClipboardText, window);
    g_lua.bindSingletonFunction("g_window", "getPlatformType", &SdlWindow::getPlatformType, window);
    g_lua.bindSingletonFunction("g_window", "getDisplayWidth", &SdlWindow::getDisplayWidth, window);
    g_lua.bindSingletonFunction("g_window", "getDisplayHeight", &SdlWindow::getDisplayHeight, window);
    g_lua.bindSingletonFunction("g_window", "getDisplayRefreshRate", &SdlWindow::getDisplayRefreshRate, window);
    // The unmaximized size and position are bound beside the current ones, because a script that
    // saves the window's place needs the values to restore to, not those of the maximized window.
    g_lua.bindSingletonFunction("g_window", "getUnmaximizedSize", &SdlWindow::getUnmaximizedSize, window);
    g_lua.bindSingletonFunction("g_window", "getSize", &SdlWindow::getSize, window);
    g_lua.bindSingletonFunction("g_window", "getWidth", &SdlWindow::getWidth, window);
    g_lua.bindSingletonFunction("g_window", "getHeight", &SdlWindow::getHeight, window);
    g_lua.bindSingletonFunction("g_window", "getUnmaximizedPos", &SdlWindow::getUnmaximizedPos, window);
    g_lua.bindSingletonFunction("g_window", "getPosition", &SdlWindow::getPosition, window);
    g_lua.bindSingletonFunction("g_window", "getX", &SdlWindow::getX, window);
    g_lua.bindSingletonFunction("g_window", "getY", &SdlWindow::getY, window);
    g_lua.bindSingletonFunction("g_window", "getMousePosition", &SdlWindow::getMousePosition, window);
    g_lua.bindSingletonFunction("g_window", "getKeyboardModifiers", &SdlWindow::getKeyboardModifiers, window);
    g_lua.bindSingletonFunction("g_window", "isKeyPressed", &SdlWindow::isKeyPressed, window);
    g_lua.bindSingletonFunction("g_window", "isMouseButtonPressed", &SdlWindow::isMouseButtonPressed, window);
    g_lua.bindSingletonFunction("g_window", "isVisible", &SdlWindow::isVisible, window);
    g_lua.bindSingletonFunction("g_window", "isFullscreen", &SdlWindow::isFullscreen, window);
    g_lua.bindSingletonFunction("g_window", "isMaximized", &SdlWindow::isMaximized, window);
    g_lua.bindSingletonFunction("g_window", "hasFocus", &SdlWindow::hasFocus, window);
    // Both screenshot functions keep their own Lua name. They are separate members, so a change to
    // one does not reach scripts that call the other.
    g_lua.bindSingletonFunction("g_window", "screenshot_v1", &SdlWindow::screenshot_v1, window);
    g_lua.bindSingletonFunction("g_window", "screenshot_v2", &SdlWindow::screenshot_v2, window);
}

// Binds the cursor functions of g_mouse. The window table has setMouseCursor and
// restoreMouseCursor as well, so scripts can reach the cursor along two ways; g_mouse adds named
// loading and the push and pop calls.
void registerMouse()
{
    g_lua.registerSingletonClass("g_mouse");
    g_lua.bindSingletonFunction("g_mouse", "loadCursors", &Mouse::loadCursors, &g_mouse);
    g_lua.bindSingletonFunction("g_mouse", "addCursor", &Mouse::addCursor, &g_mouse);
    // A push is meant to be answered by a pop. A script that pushes a cursor and is then unloaded
    // should pop it first, or the cursor outlives the script that wanted it.
    g_lua.bindSingletonFunction("g_mouse", "pushCursor", &Mouse::pushCursor, &g_mouse);
    g_lua.bindSingletonFunction("g_mouse", "popCursor", &Mouse::popCursor, &g_mouse);
    g_lua.bindSingletonFunction("g_mouse", "isCursorChanged", &Mouse::isCursorChanged, &g_mouse);
    g_lua.bindSingletonFunction("g_mouse", "isPressed", &Mouse::isPressed, &g_mouse);
}

// Binds the renderer's facts and switches. Scripts run on the logic thread, which in render-worker
// mode is not the thread that keeps the device. A function added here must therefore manage
// without direct use of the device, or hand that part over to the graphics thread.
void registerGraphics()
{
    g_lua.registerSingletonClass("g_graphics");
    g_lua.bindSingletonFunction("g_graphics", "isPainterEngineAvailable", &Graphics::isPainterEngineAvailable,
                                &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "selectPainterEngine", &Graphics::selectPainterEngine, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "canCacheBackbuffer", &Graphics::canCacheBackbuffer, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "canUseShaders", &Graphics::canUseShaders, &g_graphics);
    // Three separate questions are bound here: what the renderer can do, what is wanted, and the
    // call that changes the wish. A script that offers a shader option should look at
    // canUseShaders too, and not only at the wish.
    g_lua.bindSingletonFunction("g_graphics", "shouldUseShaders", &Graphics::shouldUseShaders, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "setShouldUseShaders", &Graphics::setShouldUseShaders, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "getPainterEngine", &Graphics::getPainterEngine, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "getViewportSize", &Graphics::getViewportSize, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "getMaxTextureSize", &Graphics::getMaxTextureSize, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "getVendor", &Graphics::getVendor, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "getRenderer", &Graphics::getRenderer, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "getVersion", &Graphics::getVersion, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "getDrawCalls", &Graphics::getDrawCalls, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "getDrawnTriangles", &Graphics::getDrawnTriangles, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "getGPUMemoryMB", &Graphics::getGPUMemoryMB, &g_graphics);
}

// Gives scripts control over the shared texture manager. There is one g_textures for the whole
// program, so a script that clears the cache does so for the others too, not just for the textures
// it asked for itself.
void registerTextures()
{
    g_lua.registerSingletonClass("g_textures");
    g_lua.bindSingletonFunction("g_textures", "preload", &TextureManager::preload, &g_textures);
    g_lua.bindSingletonFunction("g_textures", "preloadLarge", &TextureManager::preloadLarge, &g_textures);
    g_lua.bindSingletonFunction("g_textures", "clearCache", &TextureManager::clearCache, &g_textures);
    g_lua.bindSingletonFunction("g_textures", "liveReload", &TextureManager::liveReload, &g_textures);
    g_lua.bindSingletonFunction("g_textures", "removeTexture", &TextureManager::removeTexture, &g_textures);
}

// Binds the shared font manager. The default font is one setting for the whole program: a module
// that calls setDefaultFont changes it for the others as well, and fontExists lets it test a name
// before doing so.
void registerFonts()
{
    g_lua.registerSingletonClass("g_fonts");
    g_lua.bindSingletonFunction("g_fonts", "clearFonts", &FontManager::clearFonts, &g_fonts);
    g_lua.bindSingletonFunction("g_fonts", "importFont", &FontManager::importFont, &g_fonts);
    g_lua.bindSingletonFunction("g_fonts", "fontExists", &FontManager::fontExists, &g_fonts);
    g_lua.bindSingletonFunction("g_fonts", "setDefaultFont", &FontManager::setDefaultFont, &g_fonts);
}

// Lua never makes programs: it is handed them. A painter program stands on LuaObject, not on ShaderProgram,
// so Lua sees only its own method.
void registerShaderPrograms()
{
    // Registered without methods, so for Lua this is only a type name. The painter program below
    // is registered without a base argument, in contrast to ScheduledEvent, which names Event;
    // methods bound to ShaderProgram later would not show up on painter programs.
    g_lua.registerClass<ShaderProgram>();
    g_lua.registerClass<PainterShaderProgram>();
    g_lua.bindClassMemberFunction<PainterShaderProgram>("addMultiTexture", &PainterShaderProgram::addMultiTexture);
}

// Binds identifiers, text encryption, digests and RSA key handling, all on the single g_crypt.
// Machine UUID and RSA key are set through that one object and not per script, so a script that
// sets them does so for the whole program.
void registerCrypt()
{
    g_lua.registerSingletonClass("g_crypt");
    g_lua.bindSingletonFunction("g_crypt", "genUUID", &Crypt::genUUID, &g_crypt);
    g_lua.bindSingletonFunction("g_crypt", "setMachineUUID", &Crypt::setMachineUUID, &g_crypt);
    g_lua.bindSingletonFunction("g_crypt", "getMachineUUID", &Crypt::getMachineUUID, &g_crypt);
    g_lua.bindSingletonFunction("g_crypt", "encrypt", &Crypt::encrypt, &g_crypt);
    g_lua.bindSingletonFunction("g_crypt", "decrypt", &Crypt::decrypt, &g_crypt);
    g_lua.bindSingletonFunction("g_crypt", "sha1Encode", &Crypt::sha1Encode, &g_crypt);
    g_lua.bindSingletonFunction("g_crypt", "md5Encode", &Crypt::md5Encode, &g_crypt);
    // This Lua name and md5_from_file at the end of the helper lead to the same member, so they
    // give the same result for the same arguments. Scripts may use either one, and both strings
    // have to stay when the C++ side is renamed.
    g_lua.bindSingletonFunction("g_crypt", "md5FromFile", &Crypt::md5_from_file, &g_crypt);
    // Generating, setting, checking and measuring a key are separate calls. Encrypting for someone
    // needs only their public part, while decrypting needs the private part, so which setters a
    // script has to call depends on the direction it uses.
    g_lua.bindSingletonFunction("g_crypt", "rsaGenerateKey", &Crypt::rsaGenerateKey, &g_crypt);
    g_lua.bindSingletonFunction("g_crypt", "rsaSetPublicKey", &Crypt::rsaSetPublicKey, &g_crypt);
    g_lua.bindSingletonFunction("g_crypt", "rsaSetPrivateKey", &Crypt::rsaSetPrivateKey, &g_crypt);
    g_lua.bindSingletonFunction("g_crypt", "rsaCheckKey", &Crypt::rsaCheckKey, &g_crypt);
    g_lua.bindSingletonFunction("g_crypt", "rsaGetSize", &Crypt::rsaGetSize, &g_crypt);
    g_lua.bindSingletonFunction("g_crypt", "md5_from_file", &Crypt::md5_from_file, &g_crypt);
}

// Makes two tables in one helper: the clock, and the renderer's speed control. Neither depends on
// the other, so their order is free.
void registerClockAndRenderer()
{
    g_lua.registerSingletonClass("g_clock");
    // The three functions read the same clock in different units, so values taken by different
    // scripts can be compared once they are in one unit: 1500 milliseconds are 1500000
    // microseconds or 1.5 seconds.
    g_lua.bindSingletonFunction("g_clock", "micros", &Clock::micros, &g_clock);
    g_lua.bindSingletonFunction("g_clock", "millis", &Clock::millis, &g_clock);
    g_lua.bindSingletonFunction("g_clock", "seconds", &Clock::seconds, &g_clock);

    g_lua.registerSingletonClass("g_adaptiveRenderer");
    // forceSpeed is the only function in this table meant to change something; the other two
    // report. Forcing a value acts on the one shared renderer setting, so it holds beyond the
    // script that called it.
    g_lua.bindSingletonFunction("g_adaptiveRenderer", "forceSpeed", &AdaptiveRenderer::forceSpeed, &g_adaptiveRenderer);
    g_lua.bindSingletonFunction("g_adaptiveRenderer", "getSpeed", &AdaptiveRenderer::getSpeed, &g_adaptiveRenderer);
    g_lua.bindSingletonFunction("g_adaptiveRenderer", "getDebugInfo", &AdaptiveRenderer::getDebugInfo,
                                &g_adaptiveRenderer);
}

// Binds the configuration store and the backup helper for files. Both are made here because they
// serve the same saved data, but they are separate tables with separate objects, and neither calls
// the other from this code.
void registerSettings()
{
    g_lua.registerSingletonClass("g_configs");
    g_lua.bindSingletonFunction("g_configs", "load", &ConfigManager::load, &g_configs);
    g_lua.bindSingletonFunction("g_configs", "save", &ConfigManager::save, &g_configs);
    // Each shape of value has its own pair: set and get for a single value, setList and getList
    // for lists, setNode and getNode for nested tables. A script should read a key with the
    // partner of the function that wrote it.
    g_lua.bindSingletonFunction("g_configs", "set", &ConfigManager::set, &g_configs);
    g_lua.bindSingletonFunction("g_configs", "setList", &ConfigManager::setList, &g_configs);
    g_lua.bindSingletonFunction("g_configs", "get", &ConfigManager::get, &g_configs);
    g_lua.bindSingletonFunction("g_configs", "getList", &ConfigManager::getList, &g_configs);
    g_lua.bindSingletonFunction("g_configs", "exists", &ConfigManager::exists, &g_configs);
    g_lua.bindSingletonFunction("g_configs", "remove", &ConfigManager::remove, &g_configs);
    g_lua.bindSingletonFunction("g_configs", "setNode", &ConfigManager::setNode, &g_configs);
    // mergeNode stands beside setNode because they treat what is already stored differently:
    // merging combines the new entries with the old node, while setting puts a node in place.
    g_lua.bindSingletonFunction("g_configs", "mergeNode", &ConfigManager::mergeNode, &g_configs);
    g_lua.bindSingletonFunction("g_configs", "getNode", &ConfigManager::getNode, &g_configs);
    g_lua.bindSingletonFunction("g_configs", "addHostAlias", &ConfigManager::addHostAlias, &g_configs);

    g_lua.registerSingletonClass("g_fileBackup");
    // The backup functions come in matching sets for two kinds of file, configuration and minimap,
    // each with a check and a possible restore. A third kind of file would need both functions
    // bound under names of its own, as Lua gets no general version.
    g_lua.bindSingletonFunction("g_fileBackup", "rotateBackup", &FileBackup::rotateBackup, &g_fileBackup);
    g_lua.bindSingletonFunction("g_fileBackup", "validateConfig", &FileBackup::validateConfig, &g_fileBackup);
    g_lua.bindSingletonFunction("g_fileBackup", "validateMinimap", &FileBackup::validateMinimap, &g_fileBackup);
    g_lua.bindSingletonFunction("g_fileBackup", "maybeRestoreConfig", &FileBackup::maybeRestoreConfig, &g_fileBackup);
    g_lua.bindSingletonFunction("g_fileBackup", "maybeRestoreMinimap", &FileBackup::maybeRestoreMinimap, &g_fileBackup);
}

// Gives scripts the same logger the C++ code uses, so their messages go into the same stream and
// the same log file. setLogFile and setOnLog act on that shared object, so they change the logging
// of the whole program.
void registerLogger()
{
    g_lua.registerSingletonClass("g_logger");
    g_lua.bindSingletonFunction("g_logger", "log", &Logger::log, &g_logger);
    g_lua.bindSingletonFunction("g_logger", "fireOldMessages", &Logger::fireOldMessages, &g_logger);
    g_lua.bindSingletonFunction("g_logger", "setLogFile", &Logger::setLogFile, &g_logger);
    g_lua.bindSingletonFunction("g_logger", "setOnLog", &Logger::setOnLog, &g_logger);
    g_lua.bindSingletonFunction("g_logger", "debug", &Logger::debug, &g_logger);
    g_lua.bindSingletonFunction("g_logger", "info", &Logger::info, &g_logger);
    g_lua.bindSingletonFunction("g_logger", "warning", &Logger::warning, &g_logger);
    g_lua.bindSingletonFunction("g_logger", "error", &Logger::error, &g_logger);
    // Scripts can raise a fatal error just as C++ code can. This one is more than a message with a
    // high level, except in headless mode, where a fatal error is only logged.
    g_lua.bindSingletonFunction("g_logger", "fatal", &Logger::fatal, &g_logger);
}

// Binds the manager that finds and loads modules. getModule hands out Module objects whose methods
// come from registerModule, which runs later in the same pass. That is fine, as binding a function
// does not call it, but scripts must not run before the whole pass is done.
void registerModuleManager()
{
    g_lua.registerSingletonClass("g_modules");
    g_lua.bindSingletonFunction("g_modules", "discoverModules", &ModuleManager::discoverModules, &g_modules);
    g_lua.bindSingletonFunction("g_modules", "autoLoadModules", &ModuleManager::autoLoadModules, &g_modules);
    g_lua.bindSingletonFunction("g_modules", "discoverModule", &ModuleManager::discoverModule, &g_modules);
    g_lua.bindSingletonFunction("g_modules", "ensureModuleLoaded", &ModuleManager::ensureModuleLoaded, &g_modules);
    g_lua.bindSingletonFunction("g_modules", "unloadModules", &ModuleManager::unloadModules, &g_modules);
    g_lua.bindSingletonFunction("g_modules", "reloadModules", &ModuleManager::reloadModules, &g_modules);
    g_lua.bindSingletonFunction("g_modules", "getModule", &ModuleManager::getModule, &g_modules);
    g_lua.bindSingletonFunction("g_modules", "getModules", &ModuleManager::getModules, &g_modules);
}

// The Lua function becomes the event's callback; Lua gets the event itself, to cancel it or to keep values on it.
void registerDispatcher()
{
    g_lua.registerSingletonClass("g_dispatcher");
    // A lambda with a plain std::function parameter is bound here, and its return value is the
    // event made by the dispatcher. Dropping the return would still run the callback but would
    // leave the script no handle.
    g_lua.bindClassStaticFunction("g_dispatcher", "addEvent",
                                  [](const std::function<void()>& callback, bool pushFront) {
                                      return g_dispatcher.addEvent(callback, pushFront);
                                  });
    // Bound straight from the member pointer, unlike its neighbours. A member pointer carries no
    // default arguments, so the binder sees the full C++ parameter list; a parameter added there
    // with a default still becomes part of what Lua calls.
    g_lua.bindSingletonFunction("g_dispatcher", "addHeavyEvent", &EventDispatcher::addHeavyEvent, &g_dispatcher);
    g_lua.bindSingletonFunction("g_dispatcher", "runBuffer", &EventDispatcher::runBuffer, &g_dispatcher);
    g_lua.bindClassStaticFunction(
        "g_dispatcher", "scheduleEvent",
        [](const std::function<void()>& callback, int delay) { return g_dispatcher.scheduleEvent(callback, delay); });
    // Takes the same arguments as scheduleEvent, but the event comes round again. The returned
    // event matters more here: it is what a script uses to stop the repeats, so a module should
    // keep it and cancel it when it is unloaded.
    g_lua.bindClassStaticFunction("g_dispatcher", "cycleEvent", [](const std::function<void()>& callback, int delay) {
        return g_dispatcher.cycleEvent(callback, delay);
    });
    g_lua.bindSingletonFunction("g_dispatcher", "getEventsCount", &EventDispatcher::getEventsCount, &g_dispatcher);
}

// Real-disk access by UTF-8 path, outside the virtual file system.
int64_t getDiskFileSize(const std::string& path)
{
    // Opening with ate puts the position at the end of the file, so the size is known without
    // reading any data. Binary mode keeps the position a plain count of bytes on Windows too,
    // where text mode translates line ends.
    stdext::u8ifstream file(path, std::ios::binary | std::ios::ate);
    // A file that cannot be opened gives -1 and raises nothing, so a script can use this call to
    // test whether a file is there. An empty file gives 0, which must not be taken for a missing
    // one.
    if(!file.is_open())
        return -1;
    // The position at the end equals the size: a file of 10 bytes gives 10. tellg itself gives -1
    // when it fails, so that case reaches Lua with the same value as a failed open.
    return static_cast<int64_t>(file.tellg());
}

// Returns exactly length bytes starting at offset, or raises an error; it does not return a
// shorter string at the end of the file. With a file of 10 bytes, offset 6 and length 4 give the
// last four bytes, while offset 8 and length 4 raise an error because only two bytes are left. A
// script that reads a file in pieces has to work out the last piece from getDiskFileSize.
std::string readDiskFile(const std::string& path, uint64_t offset, uint32_t length)
{
    stdext::u8ifstream file(path, std::ios::binary);
    // Failure is raised here and not returned as an empty string, since an empty string is the
    // proper answer to a length of 0.
    if(!file.is_open())
        throw stdext::exception("Cannot open disk file: " + path);
    // This test comes after the open, so asking for no bytes of a file that cannot be opened still
    // raises the error. The offset is not looked at in this case, even if it lies beyond the end.
    if(length == 0)
        return {};
    // The string is made at its full length first, because read needs memory to write into. The
    // memory used follows from length and not from the size of the file, so large files are better
    // fetched in pieces.
    std::string data(length, '\0');
    // The seek has to come first, and the read is skipped when it fails. Seeking beyond the end of
    // a file usually succeeds, and then it is the read that fails: offset 12 in a file of 10 bytes
    // ends in the same error. A read that meets the end early sets the fail state, which is how a
    // short read is noticed.
    if(!file.seekg(static_cast<std::streamoff>(offset)) || !file.read(data.data(), length))
        throw stdext::exception("Cannot read disk file: " + path);
    return data;
}

// Writes the bytes as they are and reports the outcome as true or false; unlike readDiskFile it
// raises no error of its own, so a script has to look at the result.
bool writeDiskFile(const std::string& path, const std::string& data, bool append)
{
    // Without append the old contents are cut off as soon as the file is opened, before a byte is
    // written. A false result after that point does not mean the old file is still there. With
    // append the data goes to the end, and a file that does not exist is created in both modes.
    stdext::u8ofstream file(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    if(!file.is_open())
        return false;
    // The size is given explicitly, so zero bytes inside the data are written like the others.
    // Empty data is valid: without append it leaves an empty file, with append it leaves the
    // contents alone, and both give true.
    file.write(data.data(), static_cast<std::streamsize>(data.size()));
    // The flush hands every byte to the system, so a failure to store them shows here, before the close.
    file.flush();
    // The state is read after the flush, so that it covers the buffered bytes, and before destroy,
    // which ends the use of the stream. fail() also remembers an error of the write above, so one
    // test covers both steps.
    const bool written = !file.fail();
    file.destroy();
    return written;
}

// Puts two kinds of file access into one table. The disk functions take real paths, while
// ResourceManager members such as readFileContents work on the virtual file system. A path that
// suits one kind may name nothing, or another file, for the other.
void registerResources()
{
    g_lua.registerSingletonClass("g_resources");
    // These three are free functions of this file, so their addresses are bound without an object.
    // They do not use g_resources; only the table name is shared.
    g_lua.bindClassStaticFunction("g_resources", "getDiskFileSize", &getDiskFileSize);
    g_lua.bindClassStaticFunction("g_resources", "readDiskFile", &readDiskFile);
    g_lua.bindClassStaticFunction("g_resources", "writeDiskFile", &writeDiskFile);
    g_lua.bindSingletonFunction("g_resources", "addSearchPath", &ResourceManager::addSearchPath, &g_resources);
    g_lua.bindSingletonFunction("g_resources", "setupUserWriteDir", &ResourceManager::setupUserWriteDir, &g_resources);
    g_lua.bindSingletonFunction("g_resources", "setWriteDir", &ResourceManager::setWriteDir, &g_resources);
    g_lua.bindSingletonFunction("g_resources", "searchAndAddPackages", &ResourceManager::searchAndAddPackages,
                                &g_resources);
    // A search path is taken away again through this call, so a module that added one can undo it.
    // The paths belong to the shared manager, and a change affects the lookups of other scripts as
    // well.
    g_lua.bindSingletonFunction("g_resources", "removeSearchPath", &ResourceManager::removeSearchPath, &g_resources);
    g_lua.bindSingletonFunction("g_resources", "fileExists", &ResourceManager::fileExists, &g_resources);
    g_lua.bindSingletonFunction("g_resources", "directoryExists", &ResourceManager::directoryExists, &g_resources);
    g_lua.bindSingletonFunction("g_resources", "getRealDir", &ResourceManager::getRealDir, &g_resources);
    g_lua.bindSingletonFunction("g_resources", "getWorkDir", &ResourceManager::getWorkDir, &g_resources);
    g_lua.bindSingletonFunction("g_resources", "getSearchPaths", &ResourceManager::getSearchPaths, &g_resources);
    g_lua.bindSingletonFunction("g_resources", "listDirectoryFiles", &ResourceManager::listDirectoryFiles,
                                &g_resources);
    g_lua.bindSingletonFunction("g_resources", "readFileContents", &ResourceManager::readFileContents, &g_resources);
    g_lua.bindSingletonFunction("g_resources", "guessFilePath", &ResourceManager::guessFilePath, &g_resources);
    g_lua.bindSingletonFunction("g_resources", "isFileType", &ResourceManager::isFileType, &g_resources);
    g_lua.bindSingletonFunction("g_resources", "getFileTime", &ResourceManager::getFileTime, &g_resources);
    g_lua.bindSingletonFunction("g_resources", "getUserDir", &ResourceManager::getUserDir, &g_resources);
    g_lua.bindSingletonFunction("g_resources", "getWriteDir", &ResourceManager::getWriteDir, &g_resources);
    g_lua.bindSingletonFunction("g_resources", "makeDir", &ResourceManager::makeDir, &g_resources);
    // Stands beside setWriteDir under its own name and leads to its own member. Scripts choose
    // between them by name, so neither can take the place of the other without looking at the
    // callers.
    g_lua.bindSingletonFunction("g_resources", "setWriteDir_v2", &ResourceManager::setWriteDir_v2, &g_resources);
    g_lua.bindSingletonFunction("g_resources", "isDevMode", &ResourceManager::isDevMode, &g_resources);
}

// Describes the Module objects that g_modules hands to scripts. There is no create function, as
// modules come from the manager, and no setter: a script can load, unload and reload a module and
// read its facts, but not change them through this class.
void registerModule()
{
    g_lua.registerClass<Module>();
    g_lua.bindClassMemberFunction<Module>("load", &Module::load);
    g_lua.bindClassMemberFunction<Module>("unload", &Module::unload);
    g_lua.bindClassMemberFunction<Module>("reload", &Module::reload);
    g_lua.bindClassMemberFunction<Module>("canReload", &Module::canReload);
    g_lua.bindClassMemberFunction<Module>("canUnload", &Module::canUnload);
    g_lua.bindClassMemberFunction<Module>("isLoaded", &Module::isLoaded);
    // The Lua name and the member's name are separate strings to the binder. Scripts look the
    // function up by the Lua spelling, so a rename on the C++ side must leave that string alone.
    g_lua.bindClassMemberFunction<Module>("isReloadble", &Module::isReloadable);
    g_lua.bindClassMemberFunction<Module>("isSandboxed", &Module::isSandboxed);
    g_lua.bindClassMemberFunction<Module>("getDescription", &Module::getDescription);
    g_lua.bindClassMemberFunction<Module>("getName", &Module::getName);
    g_lua.bindClassMemberFunction<Module>("getAuthor", &Module::getAuthor);
    g_lua.bindClassMemberFunction<Module>("getWebsite", &Module::getWebsite);
    g_lua.bindClassMemberFunction<Module>("getVersion", &Module::getVersion);
    g_lua.bindClassMemberFunction<Module>("getSandbox", &Module::getSandbox);
    g_lua.bindClassMemberFunction<Module>("isAutoLoad", &Module::isAutoLoad);
    g_lua.bindClassMemberFunction<Module>("getAutoLoadPriority", &Module::getAutoLoadPriority);
}

// Binds the two event classes, with the base first, since the derived registration refers to it.
// The functions let a script cancel an event before it runs and ask afterwards what became of it.
void registerEvents()
{
    g_lua.registerClass<Event>();
    g_lua.bindClassMemberFunction<Event>("cancel", &Event::cancel);
    g_lua.bindClassMemberFunction<Event>("execute", &Event::execute);
    g_lua.bindClassMemberFunction<Event>("isCanceled", &Event::isCanceled);
    g_lua.bindClassMemberFunction<Event>("isExecuted", &Event::isExecuted);

    // Naming Event as the base gives scheduled events cancel, execute, isCanceled and isExecuted
    // without binding them again. Only what a timed event adds is listed below.
    g_lua.registerClass<ScheduledEvent, Event>();
    g_lua.bindClassMemberFunction<ScheduledEvent>("nextCycle", &ScheduledEvent::nextCycle);
    g_lua.bindClassMemberFunction<ScheduledEvent>("ticks", &ScheduledEvent::ticks);
    g_lua.bindClassMemberFunction<ScheduledEvent>("remainingTicks", &ScheduledEvent::remainingTicks);
    g_lua.bindClassMemberFunction<ScheduledEvent>("delay", &ScheduledEvent::delay);
    g_lua.bindClassMemberFunction<ScheduledEvent>("cyclesExecuted", &ScheduledEvent::cyclesExecuted);
    g_lua.bindClassMemberFunction<ScheduledEvent>("maxCycles", &ScheduledEvent::maxCycles);
}

// Binds the listening side, the connections and the two protocol classes. Scripts can make servers
// and protocols themselves, but there is no create for Connection.
void registerNetwork()
{
    g_lua.registerClass<Server>();
    g_lua.bindClassStaticFunction<Server>("create", &Server::create);
    g_lua.bindClassMemberFunction<Server>("close", &Server::close);
    g_lua.bindClassMemberFunction<Server>("isOpen", &Server::isOpen);
    g_lua.bindClassMemberFunction<Server>("acceptNext", &Server::acceptNext);

    // Scripts pass connections along more than they use them: they can take one from a protocol
    // with getConnection, give one to a protocol with setConnection and ask for its address, but
    // sending and receiving are done by the protocol.
    g_lua.registerClass<Connection>();
    g_lua.bindClassMemberFunction<Connection>("getIp", &Connection::getIp);

    // disconnect, send and recv go through the member pointers of the virtual functions, so a protocol of the
    // game layer handed to Lua runs its own overrides.
    g_lua.registerClass<Protocol>();
    // The new object goes into a ProtocolPtr at once, so it is owned from the start and Lua shares
    // that ownership. This makes a plain Protocol; a derived one has to be made elsewhere and
    // handed to the script.
    g_lua.bindClassStaticFunction<Protocol>("create", [] { return ProtocolPtr(new Protocol); });
    g_lua.bindClassMemberFunction<Protocol>("connect", &Protocol::connect);
    g_lua.bindClassMemberFunction<Protocol>("disconnect", &Protocol::disconnect);
    g_lua.bindClassMemberFunction<Protocol>("isConnected", &Protocol::isConnected);
    g_lua.bindClassMemberFunction<Protocol>("isConnecting", &Protocol::isConnecting);
    g_lua.bindClassMemberFunction<Protocol>("getConnection", &Protocol::getConnection);
    g_lua.bindClassMemberFunction<Protocol>("setConnection", &Protocol::setConnection);
    g_lua.bindClassMemberFunction<Protocol>("send", &Protocol::send);
    g_lua.bindClassMemberFunction<Protocol>("recv", &Protocol::recv);
    // Having a key and using it are separate steps: setXteaKey or generateXteaKey provides the
    // key, enableXteaEncryption turns encryption on. XTEA is symmetric, so the other end needs the
    // same key, and getXteaKey lets a script pass on one that was generated here.
    g_lua.bindClassMemberFunction<Protocol>("setXteaKey", &Protocol::setXteaKey);
    g_lua.bindClassMemberFunction<Protocol>("getXteaKey", &Protocol::getXteaKey);
    g_lua.bindClassMemberFunction<Protocol>("generateXteaKey", &Protocol::generateXteaKey);
    g_lua.bindClassMemberFunction<Protocol>("enableXteaEncryption", &Protocol::enableXteaEncryption);
    g_lua.bindClassMemberFunction<Protocol>("enableChecksum", &Protocol::enableChecksum);
    g_lua.bindClassMemberFunction<Protocol>("setBigPackets", &Protocol::setBigPackets);
    g_lua.bindClassMemberFunction<Protocol>("getBigPackets", &Protocol::getBigPackets);
    g_lua.bindClassMemberFunction<Protocol>("setProgressiveReads", &Protocol::setProgressiveReads);
    g_lua.bindClassMemberFunction<Protocol>("getProgressiveReads", &Protocol::getProgressiveReads);

    // Registered without Protocol as its base, so nothing bound for Protocol is available on it.
    // That is why connect, disconnect, send and recv are bound again, this time to ProtocolHttp's
    // own members.
    g_lua.registerClass<ProtocolHttp>();
    g_lua.bindClassStaticFunction<ProtocolHttp>("create", [] { return ProtocolHttpPtr(new ProtocolHttp); });
    g_lua.bindClassMemberFunction<ProtocolHttp>("connect", &ProtocolHttp::connect);
    g_lua.bindClassMemberFunction<ProtocolHttp>("disconnect", &ProtocolHttp::disconnect);
    g_lua.bindClassMemberFunction<ProtocolHttp>("send", &ProtocolHttp::send);
    g_lua.bindClassMemberFunction<ProtocolHttp>("recv", &ProtocolHttp::recv);
}

// 64-bit values cross as Lua numbers: exact up to 2^53.
void registerMessages()
{
    // The reading side of a message. A script can receive such an object from the network code, or
    // make an empty one with create and fill it through setBuffer.
    g_lua.registerClass<InputMessage>();
    g_lua.bindClassStaticFunction<InputMessage>("create", [] { return InputMessagePtr(new InputMessage); });
    g_lua.bindClassMemberFunction<InputMessage>("setBuffer", &InputMessage::setBuffer);
    g_lua.bindClassMemberFunction<InputMessage>("skipBytes", &InputMessage::skipBytes);
    g_lua.bindClassMemberFunction<InputMessage>("getU8", &InputMessage::getU8);
    g_lua.bindClassMemberFunction<InputMessage>("getU16", &InputMessage::getU16);
    g_lua.bindClassMemberFunction<InputMessage>("getU32", &InputMessage::getU32);
    // The value is rounded when it does not fit into a Lua number: 9007199254740993, which is 2^53
    // + 1, arrives as 9007199254740992. Identifiers that use all 64 bits are better read as two
    // 32-bit halves.
    g_lua.bindClassMemberFunction<InputMessage>("getU64", &InputMessage::getU64);
    g_lua.bindClassMemberFunction<InputMessage>("getString", &InputMessage::getString);
    g_lua.bindClassMemberFunction<InputMessage>("getString_v2", &InputMessage::getString_v2);
    // The peek functions cover the same four widths as the get functions, but there is none for
    // strings. They let a script look at the next value and leave it in place for the code that
    // will read it.
    g_lua.bindClassMemberFunction<InputMessage>("peekU8", &InputMessage::peekU8);
    g_lua.bindClassMemberFunction<InputMessage>("peekU16", &InputMessage::peekU16);
    g_lua.bindClassMemberFunction<InputMessage>("peekU32", &InputMessage::peekU32);
    g_lua.bindClassMemberFunction<InputMessage>("peekU64", &InputMessage::peekU64);
    g_lua.bindClassMemberFunction<InputMessage>("decryptRsa", &InputMessage::decryptRsa);
    g_lua.bindClassMemberFunction<InputMessage>("getReadSize", &InputMessage::getReadSize);
    g_lua.bindClassMemberFunction<InputMessage>("getUnreadSize", &InputMessage::getUnreadSize);
    g_lua.bindClassMemberFunction<InputMessage>("getMessageSize", &InputMessage::getMessageSize);
    g_lua.bindClassMemberFunction<InputMessage>("eof", &InputMessage::eof);

    // The writing side is a class of its own with no base in common with InputMessage in this
    // registration. Fields have to be added in the same order and widths in which the receiver
    // reads them, as the calls carry no names or types for the values.
    g_lua.registerClass<OutputMessage>();
    g_lua.bindClassStaticFunction<OutputMessage>("create", [] { return OutputMessagePtr(new OutputMessage); });
    g_lua.bindClassMemberFunction<OutputMessage>("getBuffer", &OutputMessage::getBuffer);
    g_lua.bindClassMemberFunction<OutputMessage>("reset", &OutputMessage::reset);
    g_lua.bindClassMemberFunction<OutputMessage>("addU8", &OutputMessage::addU8);
    g_lua.bindClassMemberFunction<OutputMessage>("addU16", &OutputMessage::addU16);
    g_lua.bindClassMemberFunction<OutputMessage>("addU32", &OutputMessage::addU32);
    // The rounding also applies in this direction: a script cannot pass an odd number above 2^53,
    // because its own number type has already rounded it before the call.
    g_lua.bindClassMemberFunction<OutputMessage>("addU64", &OutputMessage::addU64);
    g_lua.bindClassMemberFunction<OutputMessage>("addString", &OutputMessage::addString);
    g_lua.bindClassMemberFunction<OutputMessage>("addPaddingBytes", &OutputMessage::addPaddingBytes);
    g_lua.bindClassMemberFunction<OutputMessage>("encryptRsa", &OutputMessage::encryptRsa);
    g_lua.bindClassMemberFunction<OutputMessage>("getMessageSize", &OutputMessage::getMessageSize);
    // Message size and write position have separate setters. A script that moves the position back
    // to fill in an earlier field has to put it forward again itself before it adds more.
    g_lua.bindClassMemberFunction<OutputMessage>("setMessageSize", &OutputMessage::setMessageSize);
    g_lua.bindClassMemberFunction<OutputMessage>("getWritePos", &OutputMessage::getWritePos);
    g_lua.bindClassMemberFunction<OutputMessage>("setWritePos", &OutputMessage::setWritePos);
}

// Lua only holds sound sources, to keep, compare or tag them; the manager and the channels drive them.
void registerSound()
{
    // The manager comes first, then the object types it deals with. getChannel gives scripts a
    // SoundChannel, whose functions are bound at the end of this helper.
    g_lua.registerSingletonClass("g_sounds");
    g_lua.bindSingletonFunction("g_sounds", "preload", &SoundManager::preload, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "play", &SoundManager::play, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "getChannel", &SoundManager::getChannel, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "stopAll", &SoundManager::stopAll, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "enableAudio", &SoundManager::enableAudio, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "disableAudio", &SoundManager::disableAudio, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "setAudioEnabled", &SoundManager::setAudioEnabled, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "isAudioEnabled", &SoundManager::isAudioEnabled, &g_sounds);

    // The three source classes get no functions, yet they are registered so that Lua knows their
    // types when a source is handed over. The base comes first because both derived registrations
    // name it.
    g_lua.registerClass<SoundSource>();
    g_lua.registerClass<CombinedSoundSource, SoundSource>();
    g_lua.registerClass<StreamSoundSource, SoundSource>();

    g_lua.registerClass<SoundChannel>();
    // Works on one channel, while stopAll and the audio switches of g_sounds work on the whole
    // sound system. A channel that reports itself enabled can therefore still be silent when audio
    // as a whole is turned off.
    g_lua.bindClassMemberFunction<SoundChannel>("play", &SoundChannel::play);
    g_lua.bindClassMemberFunction<SoundChannel>("stop", &SoundChannel::stop);
    g_lua.bindClassMemberFunction<SoundChannel>("enqueue", &SoundChannel::enqueue);
    g_lua.bindClassMemberFunction<SoundChannel>("enable", &SoundChannel::enable);
    g_lua.bindClassMemberFunction<SoundChannel>("disable", &SoundChannel::disable);
    g_lua.bindClassMemberFunction<SoundChannel>("setGain", &SoundChannel::setGain);
    g_lua.bindClassMemberFunction<SoundChannel>("getGain", &SoundChannel::getGain);
    g_lua.bindClassMemberFunction<SoundChannel>("setEnabled", &SoundChannel::setEnabled);
    g_lua.bindClassMemberFunction<SoundChannel>("isEnabled", &SoundChannel::isEnabled);
    g_lua.bindClassMemberFunction<SoundChannel>("getId", &SoundChannel::getId);
    g_lua.bindClassMemberFunction<SoundChannel>("isPlaying", &SoundChannel::isPlaying);
}

}

// Runs the registrations once for a Lua state, before scripts use it. Most helpers stand alone and
// could change places; registerFrameLoop has to stay behind registerApplication. A new helper must
// be added to this list, or its table will not exist for scripts. Although this is a member of
// Application, it uses the global g_app and not the object it is called on.
void Application::registerLuaFunctions()
{
    registerGlobalFunctions();
    registerPlatform();
    registerApplication();
    registerCrypt();
    registerClockAndRenderer();
    registerSettings();
    registerLogger();
    registerModuleManager();
    registerDispatcher();
    registerResources();
    registerModule();
    registerEvents();
    // The frame-loop members join the application's table after the first classes.
    registerFrameLoop();
    registerWindow();
    registerMouse();
    registerGraphics();
    registerTextures();
    // The user interface and atlas registrations are functions outside the anonymous namespace, so
    // other source files can define or call them. They take their place in the list like the local
    // helpers.
    registerUIManagerLuaFunctions();
    registerAtlasLuaFunctions();
    registerFonts();
    registerUIWidgetLuaFunctions();
    registerShaderPrograms();
    registerNetwork();
    registerMessages();
    registerSound();
}

// Every function here may be called off the graphics thread (scripts run on the logic thread).
void Application::registerAtlasLuaFunctions()
{
    // Makes the table for the texture atlas. A function added here has to keep the threading rule
    // above, so work that needs the graphics device cannot simply be done inside the call.
    g_lua.registerSingletonClass("g_atlas");
    g_lua.bindSingletonFunction("g_atlas", "getStats", &Atlas::getStats, &g_atlas);
    g_lua.bindSingletonFunction("g_atlas", "reload", &Atlas::reload, &g_atlas);
    g_lua.bindSingletonFunction("g_atlas", "setEnabled", &Atlas::setEnabled, &g_atlas);
    g_lua.bindSingletonFunction("g_atlas", "isEnabled", &Atlas::isEnabled, &g_atlas);
    g_lua.bindSingletonFunction("g_atlas", "dumpState", &Atlas::dumpState, &g_atlas);
}
