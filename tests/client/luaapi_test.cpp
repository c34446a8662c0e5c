/*
 * Starts the client as a child process in a temporary directory, with a Lua script as its
 * init.lua, then judges it by its exit status and by the lines found in report.txt. The name lists
 * are the expected side: a global function needs one "ok" line, a table function needs one too,
 * and a table also needs a line with its whole sorted name list. The steps depend on their order,
 * since the input files must exist before the process starts and the report is read after the wait
 * for its exit. No listed function is called from C++ here.
 */
#include "korinprocess.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace {
using namespace std::chrono_literals;

// One expected table of the Lua side. The same entry feeds two checks, the "ok table.function"
// line of each function and the single "table ..." line that lists them all, so a new binding
// needs just one edit here.
struct LuaTable {
    const char* name;
    // The order is free because the test sorts a copy before it compares. A name must stand here
    // once only: a second copy would appear twice in the expected list line and would not match a
    // report that names it once.
    std::vector<std::string> functions;
};

// Every function the framework gives Lua, table by table.
const std::vector<LuaTable> Tables = {
    {"g_platform",
     {"spawnProcess", "getProcessId", "isProcessRunning", "copyFile", "renameFile", "fileExists", "removeFile",
      "killProcess", "getTempPath", "openUrl", "getCPUName", "getCPUSpeedMHz", "getCPUCores", "getTotalSystemMemory",
      "getOSName", "getFileModificationTime"}},
    {"g_app",
     {"getExecutablePath",
      "setName",
      "setCompactName",
      "setVersion",
      "isRunning",
      "isStopping",
      "getName",
      "getCompactName",
      "getVersion",
      "getBuildCompiler",
      "getBuildDate",
      "getBuildRevision",
      "getBuildCommit",
      "getBuildType",
      "getBuildArch",
      "getOs",
      "getStartupOptions",
      "exit",
      "getClientRev",
      "setClientRev",
      "decompress_file",
      "decompress_gzip_start",
      "decompress_gzip_state",
      "decompress_gzip_progress",
      "md5_file_start",
      "md5_file_state",
      "md5_file_progress",
      "md5_file_result",
      "join_files",
      "split_file",
      "create_patch",
      "apply_patch",
      "getExecutableName",
      "setForegroundPaneMaxFps",
      "setBackgroundPaneMaxFps",
      "isOnInputEvent",
      "getForegroundPaneFps",
      "getBackgroundPaneFps",
      "getForegroundPaneMaxFps",
      "getBackgroundPaneMaxFps",
      "setUseRenderThread",
      "getUseRenderThread",
      "canUseRenderThread",
      "isRenderThreadActive"}},
    {"g_crypt",
     {"genUUID", "setMachineUUID", "getMachineUUID", "encrypt", "decrypt", "sha1Encode", "md5Encode", "md5FromFile",
      "rsaGenerateKey", "rsaSetPublicKey", "rsaSetPrivateKey", "rsaCheckKey", "rsaGetSize", "md5_from_file"}},
    {"g_clock", {"micros", "millis", "seconds"}},
    {"g_adaptiveRenderer", {"forceSpeed", "getSpeed", "getDebugInfo"}},
    {"g_configs",
     {"load", "save", "set", "setList", "get", "getList", "exists", "remove", "setNode", "mergeNode", "getNode",
      "addHostAlias"}},
    {"g_fileBackup",
     {"rotateBackup", "validateConfig", "validateMinimap", "maybeRestoreConfig", "maybeRestoreMinimap"}},
    {"g_logger", {"log", "fireOldMessages", "setLogFile", "setOnLog", "debug", "info", "warning", "error", "fatal"}},
    {"g_modules",
     {"discoverModules", "autoLoadModules", "discoverModule", "ensureModuleLoaded", "unloadModules", "reloadModules",
      "getModule", "getModules"}},
    {"g_dispatcher", {"addEvent", "addHeavyEvent", "runBuffer", "scheduleEvent", "cycleEvent", "getEventsCount"}},
    {"g_resources",
     {"getDiskFileSize", "readDiskFile",         "writeDiskFile",    "addSearchPath",      "setupUserWriteDir",
      "setWriteDir",     "searchAndAddPackages", "removeSearchPath", "fileExists",         "directoryExists",
      "getRealDir",      "getWorkDir",           "getSearchPaths",   "listDirectoryFiles", "readFileContents",
      "guessFilePath",   "isFileType",           "getFileTime",      "getUserDir",         "getWriteDir",
      "makeDir",         "setWriteDir_v2",       "isDevMode"}},
    {"Module",
     {"load", "unload", "reload", "canReload", "canUnload", "isLoaded", "isReloadble", "isSandboxed", "getDescription",
      "getName", "getAuthor", "getWebsite", "getVersion", "getSandbox", "isAutoLoad", "getAutoLoadPriority"}},
    {"Event", {"cancel", "execute", "isCanceled", "isExecuted"}},
    {"ScheduledEvent", {"nextCycle", "ticks", "remainingTicks", "delay", "cyclesExecuted", "maxCycles"}},
    {"g_window",
     {"move",
      "resize",
      "show",
      "hide",
      "poll",
      "maximize",
      "restoreMouseCursor",
      "showMouse",
      "hideMouse",
      "setTitle",
      "displayHint",
      "setMouseCursor",
      "setMinimumSize",
      "setFullscreen",
      "setVerticalSync",
      "setIcon",
      "setClipboardText",
      "getDisplaySize",
      "getClipboardText",
      "getPlatformType",
      "getDisplayWidth",
      "getDisplayHeight",
      "getDisplayRefreshRate",
      "getUnmaximizedSize",
      "getSize",
      "getWidth",
      "getHeight",
      "getUnmaximizedPos",
      "getPosition",
      "getX",
      "getY",
      "getMousePosition",
      "getKeyboardModifiers",
      "isKeyPressed",
      "isMouseButtonPressed",
      "isVisible",
      "isFullscreen",
      "isMaximized",
      "hasFocus",
      "screenshot_v1",
      "screenshot_v2"}},
    {"g_mouse", {"loadCursors", "addCursor", "pushCursor", "popCursor", "isCursorChanged", "isPressed"}},
    {"g_graphics",
     {"isPainterEngineAvailable", "selectPainterEngine", "canCacheBackbuffer", "canUseShaders", "shouldUseShaders",
      "setShouldUseShaders", "getPainterEngine", "getViewportSize", "getMaxTextureSize", "getVendor", "getRenderer",
      "getVersion", "getDrawCalls", "getDrawnTriangles", "getGPUMemoryMB"}},
    {"g_textures", {"preload", "preloadLarge", "clearCache", "liveReload", "removeTexture"}},
    {"g_atlas", {"getStats", "reload", "setEnabled", "isEnabled", "dumpState"}},
    {"g_fonts", {"clearFonts", "importFont", "fontExists", "setDefaultFont"}},
    {"PainterShaderProgram", {"addMultiTexture"}},
    {"Server", {"create", "close", "isOpen", "acceptNext"}},
    {"Connection", {"getIp"}},
    {"Protocol",
     {"create", "connect", "disconnect", "isConnected", "isConnecting", "getConnection", "setConnection", "send",
      "recv", "setXteaKey", "getXteaKey", "generateXteaKey", "enableXteaEncryption", "enableChecksum", "setBigPackets",
      "getBigPackets", "setProgressiveReads", "getProgressiveReads"}},
    {"ProtocolHttp", {"create", "connect", "disconnect", "send", "recv"}},
    {"InputMessage",
     {"create", "setBuffer", "skipBytes", "getU8", "getU16", "getU32", "getU64", "getString", "getString_v2", "peekU8",
      "peekU16", "peekU32", "peekU64", "decryptRsa", "getReadSize", "getUnreadSize", "getMessageSize", "eof"}},
    {"OutputMessage",
     {"create", "getBuffer", "reset", "addU8", "addU16", "addU32", "addU64", "addString", "addPaddingBytes",
      "encryptRsa", "getMessageSize", "setMessageSize", "getWritePos", "setWritePos"}},
    {"g_ui", {"clearStyles", "importStyle", "getStyle", "getStyleClass", "registerSkin", "registerSkinVariant", "setSkin", "getSkin", "loadUI", "displayUI", "createWidget", "createWidgetFromKRML", "getRootWidget", "getDraggingWidget", "getPressedWidget", "setDebugBoxesDrawing", "isDrawingDebugBoxes", "isMouseGrabbed", "isKeyboardGrabbed"}},
    {"UIWidget", {"create", "addChild", "insertChild", "removeChild", "focusChild", "focusNextChild", "focusPreviousChild", "lowerChild", "raiseChild", "moveChildToIndex", "lockChild", "unlockChild", "mergeStyle", "applyStyle", "addAnchor", "removeAnchor", "fill", "centerIn", "breakAnchors", "updateParentLayout", "updateLayout", "lock", "unlock", "focus", "lower", "raise", "grabMouse", "ungrabMouse", "grabKeyboard", "ungrabKeyboard", "bindRectToParent", "destroy", "destroyChildren", "setId", "setParent", "setLayout", "setRect", "setStyle", "setStyleFromNode", "setSkin", "getSkin", "getEffectiveSkin", "setEnabled", "setVisible", "setOn", "setChecked", "setFocusable", "setPhantom", "setDraggable", "setFixedSize", "setClipping", "setLastFocusReason", "setAutoFocusPolicy", "setAutoRepeatDelay", "setVirtualOffset", "isVisible", "isChildLocked", "hasChild", "getChildIndex", "getMarginRect", "getPaddingRect", "getChildrenRect", "getAnchoredLayout", "getRootParent", "getChildAfter", "getChildBefore", "getChildById", "getChildByPos", "getChildByIndex", "recursiveGetChildById", "recursiveGetChildByPos", "recursiveGetChildren", "recursiveGetChildrenByPos", "recursiveGetChildrenByMarginPos", "backwardsGetWidgetById", "resize", "move", "rotate", "hide", "show", "disable", "enable", "isActive", "isEnabled", "isDisabled", "isFocused", "isHovered", "isPressed", "isFirst", "isMiddle", "isLast", "isAlternate", "isChecked", "isOn", "isDragging", "isHidden", "isExplicitlyEnabled", "isExplicitlyVisible", "isFocusable", "isPhantom", "isDraggable", "isFixedSize", "isClipping", "isDestroyed", "hasChildren", "containsMarginPoint", "containsPaddingPoint", "containsPoint", "getId", "getParent", "getFocusedChild", "getChildren", "getFirstChild", "getLastChild", "getLayout", "getStyle", "getChildCount", "getLastFocusReason", "getAutoFocusPolicy", "getAutoRepeatDelay", "getVirtualOffset", "getStyleName", "getLastClickPosition", "setX", "setY", "setWidth", "setHeight", "setSize", "setPosition", "setColor", "setBackgroundColor", "setBackgroundOffsetX", "setBackgroundOffsetY", "setBackgroundOffset", "setBackgroundWidth", "setBackgroundHeight", "setBackgroundSize", "setBackgroundRect", "setIcon", "setIconColor", "setIconOffsetX", "setIconOffsetY", "setIconOffset", "setIconWidth", "setIconHeight", "setIconSize", "setIconRect", "setIconClip", "setIconAlign", "setBorderWidth", "setBorderWidthTop", "setBorderWidthRight", "setBorderWidthBottom", "setBorderWidthLeft", "setBorderColor", "setBorderColorTop", "setBorderColorRight", "setBorderColorBottom", "setBorderColorLeft", "setMargin", "setMarginHorizontal", "setMarginVertical", "setMarginTop", "setMarginRight", "setMarginBottom", "setMarginLeft", "setPadding", "setPaddingHorizontal", "setPaddingVertical", "setPaddingTop", "setPaddingRight", "setPaddingBottom", "setPaddingLeft", "setOpacity", "setRotation", "getX", "getY", "getPosition", "getWidth", "getHeight", "getSize", "getRect", "getColor", "getBackgroundColor", "getBackgroundOffsetX", "getBackgroundOffsetY", "getBackgroundOffset", "getBackgroundWidth", "getBackgroundHeight", "getBackgroundSize", "getBackgroundRect", "getIconColor", "getIconOffsetX", "getIconOffsetY", "getIconOffset", "getIconWidth", "getIconHeight", "getIconSize", "getIconRect", "getIconClip", "getIconAlign", "getBorderTopColor", "getBorderRightColor", "getBorderBottomColor", "getBorderLeftColor", "getBorderTopWidth", "getBorderRightWidth", "getBorderBottomWidth", "getBorderLeftWidth", "getMarginTop", "getMarginRight", "getMarginBottom", "getMarginLeft", "getPaddingTop", "getPaddingRight", "getPaddingBottom", "getPaddingLeft", "getOpacity", "getRotation", "setText", "setTextAlign", "setTextWrap", "getText", "getTextAlign", "getTextWrap"}},
    {"UILayout", {"update", "updateLater", "applyStyle", "addWidget", "removeWidget", "disableUpdates", "enableUpdates", "setParent", "getParentWidget", "isUpdateDisabled", "isUpdating", "isUIAnchorLayout", "isUIBoxLayout", "isUIHorizontalLayout", "isUIVerticalLayout", "isUIGridLayout"}},
};

// Functions called without a table in front. They are looked up in the report by bare name, as in
// "ok torect", and have no list line, so an extra global function does not fail this test.
const char* const GlobalFunctions[] = {
    "torect",        "topoint",      "tocolor",    "tosize",     "recttostring",        "pointtostring",
    "colortostring", "sizetostring", "iptostring", "stringtoip", "listSubnetAddresses", "ucwords"};

// A small module for the script to work on, with a value in each field that can be told from a
// default, such as version 3 and priority 500. Its load handler writes in two ways: the plain name
// sandboxMark goes to the environment the handler runs in, while probeLoaded is set explicitly
// through _G. The counter starts from nil, so the first load makes it 1 and a second load in the
// same Lua state makes it 2.
const char* const ProbeModule = "Module\n"
                                "  name: probe\n"
                                "  description: probing\n"
                                "  author: tester\n"
                                "  version: 3\n"
                                "  autoload: true\n"
                                "  autoload-priority: 500\n"
                                "  sandboxed: true\n"
                                "  @onLoad: sandboxMark = 'inside'; _G.probeLoaded = (_G.probeLoaded or 0) + 1\n";

// Compares whole lines, case included, so "ok g_app.exit" is not found in a longer line that
// merely starts with it. The scan is linear and runs once per expected name, which is cheap enough
// for a report of this size.
bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The script calls every name and checks what it can observe; the test checks that it found every name, only
// those, and that each call behaved.
TEST(LuaApiTest, ScriptInsideTheProgramReachesEveryFunction)
{
    // Declared before the client, so it is destroyed after it: the process object goes first and
    // the directory it worked in goes last.
    TempDir work;
    // The script is renamed on the way, from luaapi_test.lua to init.lua. This overload of
    // copy_file throws when the source is missing, which ends the test before a client is started
    // without its script.
    std::filesystem::copy_file(std::filesystem::path(KORIN_CLIENT_TEST_DIR) / "luaapi_test.lua",
                               work.file("init.lua"));
    work.write("dev.mode", "korin developer");
    // The subdirectory, the file and the module's own name field all say "probe"; change them
    // together.
    std::filesystem::create_directories(work.file("probe"));
    work.write("probe/probe.krmod", ProbeModule);
    // The bundled work directory's font, made by the build.
    std::filesystem::create_directories(work.file("fonts"));
    // Both files of the font are copied under their own names. copy_file does not create missing
    // directories, so the fonts directory has to be made first.
    for(const char* file : {"sans.krfont", "sans.png"})
        std::filesystem::copy_file(std::filesystem::path(KORIN_WORKDIR) / "fonts" / file, std::filesystem::path(work.file("fonts")) / file);

    // With the window, on SDL's offscreen driver, which needs no display.
    KorinProcess client(work.path(), std::vector<std::string>{}, {"KORIN_HEADLESS=0", "SDL_VIDEODRIVER=offscreen"});
    // The wait comes before any result file is read, because the client may still be writing until
    // it ends. The result is an optional, so having no exit status is a case of its own.
    const std::optional<int> status = client.waitForExit(60s);
    // Used only as the message of the failures below, to show what the client printed; no check
    // depends on its text.
    const std::string out = work.read("out.txt");
    // Must be a fatal check: the next line dereferences the optional, which is undefined when it
    // is empty.
    ASSERT_TRUE(status) << out;
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first and a
    // client killed by a signal fails here as well. The check is not fatal, so the report is still
    // examined and can show how far the script came.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << out;

    const std::vector<std::string> report = lines(work.read("report.txt"));
    // An empty report would let the search for FAIL lines pass without having looked at anything.
    ASSERT_FALSE(report.empty()) << out;
    // rfind with position 0 can match only at the start of the line. It returns 0 for a line that
    // begins with FAIL and npos for one such as "ok g_app.exit", even if FAIL occurs later in it.
    // The line itself is printed, so the script's own explanation reaches the test log.
    for(const std::string& line : report)
        EXPECT_NE(line.rfind("FAIL", 0), 0u) << line;

    // The checks do not stop at the first miss, so one run names all the functions without an "ok"
    // line.
    for(const char* name : GlobalFunctions)
        EXPECT_TRUE(contains(report, std::string("ok ") + name)) << name;
    // The first check per table finds listed functions that were not reported as working. The
    // second compares the full list and so also finds a function that exists in Lua but is not
    // listed here.
    for(const LuaTable& table : Tables) {
        // A copy, because Tables is const and has to keep its readable grouping.
        std::vector<std::string> expected = table.functions;
        for(const std::string& function : table.functions)
            EXPECT_TRUE(contains(report, "ok " + std::string(table.name) + "." + function))
                << table.name << "." << function;
        // std::string sorts by byte value, so capitals come before the underscore and the
        // underscore before small letters: md5Encode, md5FromFile, md5_from_file. The script's
        // list must follow the same order, since the two are compared as one text.
        std::sort(expected.begin(), expected.end());
        // For g_clock the finished line is "table g_clock micros millis seconds", with one space
        // before each name and none at the end.
        std::string listed = std::string("table ") + table.name;
        for(const std::string& function : expected)
            listed += " " + function;
        // Exactly these: a class table holds its own functions, the inherited ones being reached through its
        // metatable.
        EXPECT_TRUE(contains(report, listed)) << listed;
    }
}

}
