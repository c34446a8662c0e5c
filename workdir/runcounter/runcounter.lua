-- Counts how many times the client has started, in the player's settings. The count is saved at once, so a
-- run that ends abnormally still counts.

count = 0

function init()
    count = (tonumber(g_configs.get('run-count')) or 0) + 1
    g_configs.set('run-count', tostring(count))
    if not g_configs.save() then
        g_logger.warning('[runcounter] the settings could not be saved')
    end
    g_logger.info('[runcounter] run number ' .. count)
end

function terminate()
    g_logger.info('[runcounter] unloaded after run ' .. count)
end
