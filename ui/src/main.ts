import { mount } from 'svelte';
import WindowRoot from './WindowRoot.svelte';
import './app.css';

mount(WindowRoot, { target: document.getElementById('app')! });
