@echo off
rem Prints its first nine arguments as the batch file receives them, one per line on
rem standard error, then hands all of them to the STDIO server beside it.
>&2 echo [%1]
>&2 echo [%2]
>&2 echo [%3]
>&2 echo [%4]
>&2 echo [%5]
>&2 echo [%6]
>&2 echo [%7]
>&2 echo [%8]
>&2 echo [%9]
"%~dp0stdio_server.exe" %*
