param([switch]$Inventory)

# Inventory of this computer for quorvel. With -Inventory it prints one
# compact JSON object on standard output and nothing else:
#   software            installed applications {name, packageName, version}
#   softwareStatus      "ok", "partial" (a hive could not be read) or "unavailable"
#   cpu                 the processor's name
#   architecture        the operating system's architecture
#   administratorEvents "process_tokens"
# Plain Windows PowerShell 5.1, no modules: registry reads only, so it ends
# well within the agent's time limit.

Set-StrictMode -Version 2
$ErrorActionPreference = 'Stop'
$ProgressPreference = 'SilentlyContinue'

if (-not $Inventory) { exit 0 }

function Get-Text($item, [string]$name) {
    $value = $item.GetValue($name, $null)
    if ($value -is [string]) {
        $value = $value.Trim()
        if ($value.Length -gt 0) { return $value }
    }
    return $null
}

function Get-Number($item, [string]$name) {
    $value = $item.GetValue($name, $null)
    if ($value -is [int]) { return $value }
    return 0
}

# One Uninstall key of one hive and view. Returns $true when it could be
# read (a key that does not exist counts as read and empty).
function Read-UninstallKey($hive, $view, $list, $seen) {
    try {
        $base = [Microsoft.Win32.RegistryKey]::OpenBaseKey($hive, $view)
    } catch {
        return $false
    }
    try {
        $root = $base.OpenSubKey('SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall')
        if ($null -eq $root) { return $true }
        try {
            foreach ($keyName in $root.GetSubKeyNames()) {
                try {
                    $entry = $root.OpenSubKey($keyName)
                } catch {
                    continue
                }
                if ($null -eq $entry) { continue }
                try {
                    $displayName = Get-Text $entry 'DisplayName'
                    if ($null -eq $displayName) { continue }
                    # System components and updates are not applications of their own.
                    if ((Get-Number $entry 'SystemComponent') -eq 1) { continue }
                    if ($null -ne (Get-Text $entry 'ParentKeyName')) { continue }
                    $release = Get-Text $entry 'ReleaseType'
                    if ($release -in @('Update', 'Security Update', 'Hotfix', 'Update Rollup', 'Service Pack')) { continue }
                    if ($keyName -match '^KB[0-9]+') { continue }
                    $version = Get-Text $entry 'DisplayVersion'
                    $identity = $keyName + [char]0 + $displayName + [char]0 + $version
                    if (-not $seen.Add($identity)) { continue }
                    $item = [ordered]@{ name = $displayName; packageName = $keyName }
                    if ($null -ne $version) { $item.version = $version }
                    $list.Add($item) | Out-Null
                } finally {
                    $entry.Close()
                }
            }
        } finally {
            $root.Close()
        }
        return $true
    } catch {
        return $false
    } finally {
        $base.Close()
    }
}

function Read-Software {
    $list = New-Object System.Collections.ArrayList
    $seen = New-Object 'System.Collections.Generic.HashSet[string]'
    $sources = @(
        @([Microsoft.Win32.RegistryHive]::LocalMachine, [Microsoft.Win32.RegistryView]::Registry64),
        @([Microsoft.Win32.RegistryHive]::LocalMachine, [Microsoft.Win32.RegistryView]::Registry32),
        @([Microsoft.Win32.RegistryHive]::CurrentUser, [Microsoft.Win32.RegistryView]::Default)
    )
    $read = 0
    foreach ($source in $sources) {
        if (Read-UninstallKey $source[0] $source[1] $list $seen) { $read++ }
    }
    $sorted = @($list | Sort-Object -Property @{ Expression = { $_.name } }, @{ Expression = { $_.packageName } })
    if ($read -eq 0) { return @{ status = 'unavailable'; software = $null } }
    if ($read -lt $sources.Count) { return @{ status = 'partial'; software = $sorted } }
    return @{ status = 'ok'; software = $sorted }
}

function Read-Cpu {
    try {
        $key = [Microsoft.Win32.Registry]::LocalMachine.OpenSubKey('HARDWARE\DESCRIPTION\System\CentralProcessor\0')
        if ($null -eq $key) { return $null }
        try {
            return (Get-Text $key 'ProcessorNameString')
        } finally {
            $key.Close()
        }
    } catch {
        return $null
    }
}

function Read-Architecture {
    try {
        $key = [Microsoft.Win32.Registry]::LocalMachine.OpenSubKey('SYSTEM\CurrentControlSet\Control\Session Manager\Environment')
        if ($null -eq $key) { return $null }
        try {
            $name = Get-Text $key 'PROCESSOR_ARCHITECTURE'
        } finally {
            $key.Close()
        }
    } catch {
        return $null
    }
    switch ($name) {
        'AMD64' { return 'x64' }
        'ARM64' { return 'ARM64' }
        'x86' { return 'x86' }
        default { return $name }
    }
}

$result = [ordered]@{}
try {
    $software = Read-Software
    if ($null -ne $software.software) { $result.software = $software.software }
    $result.softwareStatus = $software.status
} catch {
    $result.softwareStatus = 'unavailable'
}
$cpu = Read-Cpu
if ($null -ne $cpu) { $result.cpu = $cpu }
$architecture = Read-Architecture
if ($null -ne $architecture) { $result.architecture = $architecture }
$result.administratorEvents = 'process_tokens'

# An empty list must stay a list: ConvertTo-Json would drop it to nothing.
if ($result.Contains('software') -and $result.software.Count -eq 0) {
    $json = ($result | ConvertTo-Json -Compress -Depth 4) -replace '"software":(null|\{\}|"")', '"software":[]'
} else {
    $json = $result | ConvertTo-Json -Compress -Depth 4
}
# UTF-8 bytes straight to standard output: names that are not ASCII reach
# the agent intact whatever the console's code page, and no byte-order mark
# or line wrapping is added.
$bytes = (New-Object System.Text.UTF8Encoding $false).GetBytes($json)
$stdout = [Console]::OpenStandardOutput()
$stdout.Write($bytes, 0, $bytes.Length)
$stdout.Flush()
exit 0
