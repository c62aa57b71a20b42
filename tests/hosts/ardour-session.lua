-- Run by lv2-ardour.sh through ardour7-lua (Ardour 7 without its window).
-- Builds a session with the plug-in on a stereo track, chooses a preset,
-- changes two settings from the plug-in's remote page, saves, closes,
-- reopens the session and prints what the reopened plug-in reports.
--
-- Environment: SESSION_DIR, VARNOLT_URI, HOME (the plug-in's registry).
local session_dir = os.getenv ("SESSION_DIR")
local uri = os.getenv ("VARNOLT_URI")

local function sh (command)
  local pipe = io.popen (command)
  local out = pipe:read ("a")
  pipe:close ()
  return out
end

-- The one instance in this private home names its port in the registry.
local function server_port ()
  for _ = 1, 50 do
    local text = sh ("cat \"$HOME/.config/QVR/controller_ports.json\" 2>/dev/null")
    local port = text:match ('"port":%s*(%d+)')
    if port then return port end
    os.execute ("sleep 0.1")
  end
  error ("the plug-in's server never registered a port")
end

local function data (port)
  return sh ("curl -s --max-time 3 http://127.0.0.1:" .. port .. "/data")
end

-- Waits until /data holds every fragment; returns the last answer.
local function await (port, fragments)
  local answer = ""
  for _ = 1, 50 do
    answer = data (port)
    local all = true
    for _, f in ipairs (fragments) do
      if not answer:find (f, 1, true) then all = false end
    end
    if all then return answer end
    os.execute ("sleep 0.1")
  end
  return answer
end

AudioEngine:set_backend ("None (Dummy)", "", "")
assert (create_session (session_dir, "varnolt", 48000), "no session")

-- Everything that refers to the plug-in lives in this function, so that
-- nothing holds it once the session closes (Ardour 7.3 hangs on exit when
-- a script still holds a processor of a closed session).
local function build ()
  local tracks = Session:new_audio_track (2, 2, nil, 1, "Master bus", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  local plugin = ARDOUR.LuaAPI.new_plugin (Session, uri, ARDOUR.PluginType.LV2, "")
  assert (not plugin:isnil (), "Ardour cannot load " .. uri)
  assert (tracks:front ():add_processor_by_index (plugin, 0, nil, true) == 0, "the plug-in was not added")
  local lv2 = plugin:to_insert ():plugin (0)
  print ("loaded " .. lv2:name ())
  assert (lv2:load_preset (lv2:preset_by_label ("BLACKOUT")), "no preset BLACKOUT")
end
build ()
collectgarbage ()

local port = server_port ()
print ("before " .. await (port, { '"pdm":"Auto Black"' }))
-- From the remote page: a choice no preset has, and the switch.
sh ("curl -s --max-time 3 'http://127.0.0.1:" .. port .. "/set?p=ditherBits&v=0.5'")
sh ("curl -s --max-time 3 'http://127.0.0.1:" .. port .. "/set?p=dcRemove&v=1'")
print ("changed " .. await (port, { '"pdb":"20-bit"', '"dcOn":true' }))

Session:save_state ("", false, false, false, false, false)
close_session ()
os.execute ("rm -f \"$HOME/.config/QVR/controller_ports.json\"")

assert (load_session (session_dir, "varnolt"), "the session did not reopen")
port = server_port ()
print ("reopened " .. await (port, { '"pdm":"Auto Black"', '"pdb":"20-bit"', '"dcOn":true' }))
close_session ()
