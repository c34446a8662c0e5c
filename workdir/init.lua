-- Start-up of the bundled work directory: chooses where the player's files go, reads the settings and
-- loads the modules that lie one folder below this one.

-- The value of the command-line option "--<name>=<value>", true for a bare "--<name>", nil when it is absent.
-- A value runs up to the next " --", so folder names may hold blanks.
function getStartupOption(name)
    local prefix = name .. '='
    for option in (g_app.getStartupOptions() .. ' --'):gmatch('(.-) %-%-') do
        if option == name then
            return true
        end
        if option:sub(1, #prefix) == prefix then
            return option:sub(#prefix + 1)
        end
    end
    return nil
end

-- "--write-dir=<folder>" keeps the player's files in an existing folder of one's choice (a portable set-up,
-- or a test that must not touch the home folder); otherwise they go into the user's data folder.
local function setupWriteDir()
    local folder = getStartupOption('write-dir')
    if type(folder) == 'string' and folder ~= '' then
        return g_resources.setWriteDir(folder)
    end
    return g_resources.setupUserWriteDir(g_app.getCompactName())
end

g_logger.info(g_app.getName() .. ' ' .. g_app.getVersion() .. ' starting on ' .. g_app.getOs())
g_window.setTitle(g_app.getName())
if not setupWriteDir() then
    g_logger.error('No write directory: settings changed in this run will not be kept')
end
g_logger.info('Work directory: ' .. g_resources.getWorkDir() .. '; write directory: ' .. g_resources.getWriteDir())

-- A missing file is the first run; a broken one has already been repaired from a backup where possible.
if not g_configs.load('/config.krml') then
    g_logger.info('Starting with default settings')
end

-- The default font of every text, made by the build from a free scalable font.
g_fonts.importFont('/fonts/sans')

-- Sixty frames a second is plenty for the window; unlimited would keep a processor core busy.
g_app.setBackgroundPaneMaxFps(60)

g_modules.discoverModules()
-- Every priority: a module without one counts as 9999.
g_modules.autoLoadModules(9999)
-- The screen: the game world (a recording, or a live stream the command line names), or with --demo the widget
-- toolkit's demo screen.
g_modules.ensureModuleLoaded(getStartupOption('demo') and 'demo' or 'game')
